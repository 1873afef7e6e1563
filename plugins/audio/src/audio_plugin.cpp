// audio_plugin.cpp: the "audio" descriptor, its hooks and the routing of its 12 subscriptions.
#include "quarlo/audio/audio_plugin.h"

#include "audio_state.h"
#include "quarlo/core/asset_codec.h"
#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"

namespace quarlo::audio {
namespace {

// ORDER subscriptions: the handlers in `on_event` are tried in this order too.
constexpr std::string_view kIntake[] = {
    kAssetsLoaded,            "assets.changed",        "audio.play",   "audio.set_master_volume",
    "audio.play_looping",     "audio.stop_loop",       "audio.set_music_volume", "audio.set_loop_channel",
    "audio.record",           "renderer.record_frame", "renderer.record_done",  "audio.destroy_sound",
};

PluginState new_state() { return PluginState::make<AudioState>(); }

// The volumes are set in the state alone; on_load copies them into the mixer before it opens the
// stream.
void init(PluginContext& ctx) {
  AudioState& s = ctx.state<AudioState>();
  s.master_volume = 1.0f;
  s.music_volume = 1.0f;
  QLOG(Info, kPluginTarget, "[audio] init: SDL2 audio output, built-in mixer");
}

// Each branch names its event by position in kIntake, so a subscription inserted or moved there
// needs the indices here changed with it. A name that matches no entry is ignored, and a recorded
// frame counts only while a recorder is open.
void on_event(void* data, const BusEvent& e) {
  PluginContext& ctx = PluginContext::from(data);
  AudioState& s = ctx.state<AudioState>();
  std::string_view kind = e.name();
  if (kind == kIntake[0]) on_assets_loaded(s, ctx.bus(), e);
  else if (kind == kIntake[1]) on_assets_changed(s, ctx.bus(), e);
  else if (kind == kIntake[2]) on_play(s, e);
  else if (kind == kIntake[3]) on_set_master_volume(s, e);
  else if (kind == kIntake[4]) on_play_looping(s, ctx.bus(), e);
  else if (kind == kIntake[5]) on_stop_loop(s, e);
  else if (kind == kIntake[6]) on_set_music_volume(s, e);
  else if (kind == kIntake[7]) on_set_loop_channel(s, e);
  else if (kind == kIntake[8]) on_record(s, e);
  else if (kind == kIntake[9]) { if (s.recorder) s.recorder->on_frame(); }
  else if (kind == kIntake[10]) on_record_done(s, e);
  else if (kind == kIntake[11]) on_destroy_sound(s, e);
}

// The mixer gets its mute flag and gains before the stream opens, so the first block the stream
// thread mixes already uses them. A failed open does not end the load: the subscriptions stay and
// the remembered loops are still handed on.
void on_load(PluginContext& ctx) {
  AudioState& s = ctx.state<AudioState>();
  for (std::string_view kind : kIntake) ctx.subscribe(kind, &on_event);
  s.muted = ctx.muted;
  {
    std::lock_guard lock(s.mixer->mutex);
    s.mixer->mixer.muted = s.muted;
    s.mixer->mixer.master_gain = s.master_volume;
    s.mixer->mixer.set_music_volume(s.music_volume, 0.0f);
  }
  Result<std::unique_ptr<OutputStream>> stream = open_output_device(s.mixer, s.make_output(s.muted));
  if (stream) {
    s.device = std::move(*stream);
    s.device_open = true;
    // The stream has already started, so its callback may be mixing; the log arguments read mixer
    // fields and need the lock.
    std::lock_guard lock(s.mixer->mutex);
    QLOG(Info, kPluginTarget, "[audio] engine up: device {} Hz, {} ch, master volume {:.2f}, music volume {:.2f}",
         s.mixer->mixer.device_rate, s.mixer->mixer.device_channels, s.master_volume, s.music_volume);
  } else {
    QLOG(Error, kPluginTarget, "[audio] device open failed: {} (audio disabled, play events will be dropped)",
         stream.error());
  }
  QLOG(Info, kPluginTarget, "[audio] on_load: reload #{}, {} clips cached", ctx.reload_count, s.sounds.cached_count());
  restart_remembered_loops(s, ctx.bus());
}

void update(PluginContext& ctx, float dt) {
  AudioState& s = ctx.state<AudioState>();
  // Runs before any lock is taken here, because it is given the bus and no message may be
  // published while the mixer's mutex is held.
  pump_decodes(s, ctx.bus());
  if (s.recorder) {
    std::lock_guard lock(s.mixer->mutex);
    s.recorder->pump(s.mixer->mixer);
  }
  float peak;
  size_t active = 0;
  uint64_t frames_mixed, finished;
  {
    // The figures are copied out under one short lock and logged after it, so the stream thread
    // never waits for the log.
    std::lock_guard lock(s.mixer->mutex);
    Mixer& m = s.mixer->mixer;
    // With no device or a poisoned mixer the statistics clock stands still too, so no mixer line
    // is logged.
    if (s.mixer->poisoned || !m.has_device()) return;
    peak = m.peak;
    // Read and cleared under the same lock, so no block can be mixed in between and lose its peak.
    m.peak = 0.0f;
    for (const Voice& v : m.voices) active += v.active ? 1 : 0;
    frames_mixed = m.frames_mixed;
    finished = m.voices_finished;
  }
  if (peak > s.log_peak) s.log_peak = peak;  // a NaN peak leaves it
  // Keeping the larger value means the total never falls, even if the mixer reports a smaller
  // count.
  if (finished > s.plays_finished) s.plays_finished = finished;
  s.log_clock += dt;
  // The clock restarts at zero and drops the excess: with dt 0.016 the line comes at the 63rd
  // frame, at 1.008 s, and the 0.008 s is not carried over.
  if (s.log_clock >= 1.0) {
    s.log_clock = 0.0;
    QLOG(Info, kPluginTarget, "[audio] mixer: {} frames mixed total, {} active, {} started / {} finished / {} dropped, peak {:.3f}",
         frames_mixed, active, s.plays_started, s.plays_finished, s.plays_dropped, s.log_peak);
    s.log_peak = 0.0f;
  }
}

void on_unload(PluginContext& ctx) {
  AudioState& s = ctx.state<AudioState>();
  finish_recording(s, ctx.bus());
  // Moving the stream out leaves the state's pointer null, so a second call, as from shutdown
  // after an unload, skips this teardown.
  std::unique_ptr<OutputStream> stream = std::move(s.device);
  if (stream) {
    // Must come before the voices are emptied below, while they still hold the loops being played.
    remember_loop_positions(s);
    {
      std::lock_guard lock(s.mixer->mutex);
      // The callback can still run until the stream is reset; from here it finds only empty voices
      // and no loop lists.
      for (Voice& v : s.mixer->mixer.voices) v = Voice::empty();
      for (auto& list : s.mixer->mixer.loop_channels) list.clear();
    }
    stream.reset();  // outside the lock: stopping waits for a callback that may be waiting for it
    s.device_open = false;
  }
  QLOG(Info, kPluginTarget, "[audio] on_unload: stopping engine ({} clips stay cached in host memory)",
       s.sounds.cached_count());
}

void shutdown(PluginContext& ctx) {
  on_unload(ctx);
  AudioState& s = ctx.state<AudioState>();
  QLOG(Info, kPluginTarget, "[audio] shutdown: {} plays started, {} finished, {} dropped", s.plays_started,
       s.plays_finished, s.plays_dropped);
}

}  // namespace

void audio_plugin_api(PluginApi& api) {
  api.name = "audio";
  // Must be the size of the type new_state makes, since every hook reads the state back as
  // AudioState.
  api.state_size = sizeof(AudioState);
  api.new_state = &new_state;
  api.init = &init;
  api.update = &update;
  api.shutdown = &shutdown;
  // The same function on_load subscribes for each kind, so both routes share one dispatch.
  api.on_event = &on_event;
  api.on_load = &on_load;
  api.on_unload = &on_unload;
  api.api_version = kPluginApiVersion;
  api.flags = 0x0034;
  api.update_policy = kUpdatePolicyPerFrame;  // statistics, the recording pump and decoding slices run each frame
  api.tag = 1;
}

}  // namespace quarlo::audio
