// mixer.h: the mixer: 24 one-shot voices and 8 loop channels added into interleaved stereo f32 blocks,
// with per-voice gain, pitch, pan, low-pass, fades and ramps, a master gain and a music gain over loops.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "quarlo/audio/decoded_sound.h"

namespace quarlo::audio {

inline constexpr size_t kOneShotVoices = 24;
inline constexpr size_t kLoopChannels = 8;  // 0 music, 1 ambient, 2..7 free

// Moves `current` by at most `max_step` toward `target`; a step of 0 or less leaves it.
float ramp_toward(float current, float target, float max_step);
// The one-pole low-pass coefficient: 0 (off) for a cutoff <= 0 or >= rate / 2.
float lowpass_coefficient(float cutoff, double rate);

// The gain of one bus across one block: a line from `start` by `step` per frame that stops at `end`.
struct GainRamp {
  float start = 0.0f;
  float step = 0.0f;
  float end = 0.0f;
  float at(size_t i) const;
};

// One playing clip. Built by value, then stored into a slot by the caller.
struct Voice {
  double position = 0.0;     // fractional frame in the clip
  float filter_left = 0.0f;  // low-pass state per output side
  float filter_right = 0.0f;
  SharedSound clip;
  float gain = 0.0f;         // linear
  float pitch = 1.0f;        // playback-rate factor
  float pan = 0.0f;          // -1 left .. 1 right
  float lowpass_hz = 0.0f;   // 0: none
  float fade = 0.0f;         // fade level 0..1
  float fade_target = 0.0f;  // 1 fading in, 0 fading out
  float fade_step = 0.0f;    // per second; 0: no fade running
  float gain_target = 0.0f;
  float gain_step = 0.0f;    // per second; 0: no ramp
  float lowpass_target = 0.0f;
  float lowpass_step = 0.0f;  // Hz per second; 0: no ramp
  bool active = false;
  bool looping = false;
  bool stopping = false;  // ends when its fade reaches 0

  static Voice empty();
  static Voice one_shot(SharedSound clip, float gain, float pitch, float pan);
  static Voice looping_from(SharedSound clip, uint64_t start_frame, float gain, float fade_in);
  static Voice looping_at_seconds(SharedSound clip, float gain, float fade_in, double seconds);
  Voice with_lowpass(float hz) const;
  void fade_out(float seconds);
  void retarget(bool has_volume, float volume, bool has_lowpass, float lowpass, float ramp);
  double position_seconds() const;
  bool playing() const { return active && !stopping; }
};

inline constexpr size_t kMixStretch = 128;  // frames the mixer renders per voice before adding
inline constexpr size_t kMixGroup = 8;      // voices whose filters run side by side

// One voice's part of a stretch: stereo frames [0, produced) of `values`, final except the steady tail
// [steady_from, produced), which holds raw reads still to be filtered with `k` and scaled.
struct VoiceStage {
  Voice* voice = nullptr;
  float* values = nullptr;  // 2 * kMixStretch floats of Mixer::stage
  size_t produced = 0;      // frames the voice gave before it ended or the stretch did
  size_t steady_from = 0;   // == produced: no raw tail
  float k = 0.0f;           // the tail's low-pass coefficient; 0: unfiltered
  float gain = 0.0f;        // the tail's gain times fade
  float left_gain = 0.0f, right_gain = 0.0f;
  const GainRamp* bus = nullptr;
  size_t bus_at = 0;        // the stretch's first frame within the block, where `bus` is read
};

// Every field as the plugin, the device and the recording reach it; all of it under the one mutex of
// SharedMixer.
struct Mixer {
  Mixer();

  std::array<std::vector<Voice>, kLoopChannels> loop_channels;  // playing loop first, fading ones after
  std::array<Voice, kOneShotVoices> voices;
  uint64_t frames_mixed = 0;     // stereo frames produced, device and recording
  uint64_t voices_finished = 0;  // one-shots that reached their clip's end
  float master_gain = 0.0f;      // read as at least 0
  float music_gain = 0.0f;       // over every loop channel
  float music_target = 0.0f;
  float music_step = 0.0f;       // per second; 0 when not ramping
  uint32_t device_rate = 0;      // Hz; 0 without a device
  uint32_t record_rate = 0;      // Hz; 0 when not recording
  float peak = 0.0f;             // largest |sample| since the plugin last took it
  uint16_t device_channels = 0;
  bool muted = false;            // silences the device output, never a recording
  std::vector<float> stage;      // mix's own: one stretch per voice of a group and a spare, sized once

  uint32_t output_rate() const { return record_rate != 0 ? record_rate : device_rate; }
  bool is_recording() const { return record_rate != 0; }
  bool has_device() const { return device_rate > 0; }

  void set_music_volume(float v, float ramp);
  Voice* channel_voice(size_t channel);
  std::optional<double> channel_position_seconds(size_t channel);

  // Adds `len` interleaved stereo samples into `out`; never clears it, never allocates, takes no lock.
  void mix(float* out, size_t len);
};

// The mixer behind the one mutex shared by the main thread and the stream thread. `poisoned` is set
// when the stream thread failed while holding the lock; the device output is silent from then on.
struct SharedMixer {
  std::mutex mutex;
  Mixer mixer;      // guarded by mutex
  bool poisoned = false;  // guarded by mutex
};

// Greater of x and 0, with NaN as 0.
inline float non_negative(float x) { return x > 0.0f ? x : 0.0f; }

}  // namespace quarlo::audio
