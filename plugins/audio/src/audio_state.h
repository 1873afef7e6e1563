// audio_state.h: the audio plugin's state and the handlers of its bus intake.
//
// Main thread only. The mixer is the one thing shared with the stream thread: every access takes its
// mutex for one short operation, and no bus message is published while it is held.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio_output.h"
#include "codec.h"
#include "device.h"
#include "quarlo/core/events.h"
#include "quarlo/audio/mixer.h"
#include "record.h"
#include "sound_table.h"

namespace quarlo::audio {

inline constexpr std::string_view kPluginTarget = "quarlo_plugin_audio";

// What one loop channel should play; kept across engine stops so loops come back.
struct LoopChannel {
  SoundId sound;
  uint64_t position = 0;  // frames of that clip to resume at; 0 when started, set at unload
  float volume = 0.0f;    // as last requested
  float lowpass = 0.0f;   // Hz as last requested; 0: none
  bool active = false;    // a loop is wanted here
};

// Where a new loop voice begins: in step with another channel's loop, or at a frame of its clip.
struct LoopSynced {
  size_t channel;
};
struct LoopAt {
  uint64_t frame;
};
using LoopStart = std::variant<LoopSynced, LoopAt>;

// Samples a frame's update decodes of the sounds still decoding; each newly delivered file also gets a
// slice of its own at once, so a short sound is answered at the dispatch that brought it.
inline constexpr size_t kDecodeSliceSamples = size_t{1} << 19;

// A sound file whose first slice did not finish it: the rest is decoded a slice per frame.
struct PendingDecode {
  BusEvent message;                     // holds the file's bytes, which the decode reads
  std::unique_ptr<SoundDecode> decode;
  AssetHandle asset;
  uint32_t version = 0;                 // the asset version delivered
  std::string path;
  std::optional<SoundId> reload;        // a live reload of this id; none: a first load
  std::vector<std::string> also_asked;  // paths of later assets.loaded of the asset, answered with it
};

struct AudioState {
  static constexpr std::string_view kStateTypeName = "quarlo_plugin_audio::AudioState";

  SoundTable sounds;                                     // every decoded sound of the run
  std::optional<AudioRecorder> recorder;                 // the open recording of the mix
  std::optional<std::string> record_failure;             // why a requested recording of the mix never opened
  std::array<LoopChannel, kLoopChannels> loops{};        // what each loop channel should play
  std::deque<PendingDecode> decoding;                    // oldest first
  std::shared_ptr<SharedMixer> mixer = std::make_shared<SharedMixer>();  // shared with the stream thread
  std::unique_ptr<OutputStream> device;                  // open while the engine is up
  uint64_t loops_started = 0;   // accepted loop requests
  uint64_t plays_started = 0;   // one-shots that got a voice
  uint64_t plays_dropped = 0;
  uint64_t plays_finished = 0;  // largest mixer voices_finished seen
  double log_clock = 0.0;       // seconds since the last statistics line
  float master_volume = 1.0f;
  float music_volume = 1.0f;
  float log_peak = 0.0f;        // largest output peak since the last statistics line
  bool device_open = false;
  bool muted = false;           // the context's flag, copied at on_load
  // The stream's back end; tests put the scripted fake here before on_load.
  std::function<std::unique_ptr<AudioOutput>(bool muted)> make_output = &make_sdl_output;

  bool engine_running() const { return device_open || recorder.has_value(); }
};

// Sounds: decoding, the sound table, live reload.
void on_assets_loaded(AudioState& s, Bus& bus, const BusEvent& e);
void on_assets_changed(AudioState& s, Bus& bus, const BusEvent& e);
void on_destroy_sound(AudioState& s, const BusEvent& e);
// One frame's slice of the sounds still decoding; answers those it finishes.
void pump_decodes(AudioState& s, Bus& bus);

// Plays, loops and volumes.
void on_play(AudioState& s, const BusEvent& e);
void on_set_master_volume(AudioState& s, const BusEvent& e);
void on_play_looping(AudioState& s, Bus& bus, const BusEvent& e);
void on_stop_loop(AudioState& s, const BusEvent& e);
void on_set_music_volume(AudioState& s, const BusEvent& e);
void on_set_loop_channel(AudioState& s, const BusEvent& e);
bool start_loop(AudioState& s, size_t channel, SoundId id, LoopStart start, float volume, float fade_in);
void restart_remembered_loops(AudioState& s, Bus& bus);
void remember_loop_positions(AudioState& s);
void resume_remembered_loops(AudioState& s);

// Recording of the mix.
void on_record(AudioState& s, const BusEvent& e);
void on_record_done(AudioState& s, const BusEvent& e);
void finish_recording(AudioState& s, Bus& bus);

}  // namespace quarlo::audio
