// plays.cpp: one-shot plays, loops on the eight loop channels, and the volumes. The channel records say
// what each channel should play whatever the engine does, so loops survive an engine stop and start and
// resume when a recording opens. New voices start only while the engine runs; volumes and loop-channel
// changes reach the mixer at any time.
#include <cmath>
#include <limits>

#include "audio_state.h"
#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/audio_records.h"

namespace quarlo::audio {
namespace {

constexpr float kCrossFade = 0.3f;   // seconds an old loop takes to fade under a new one
constexpr float kRestartFade = 0.3f;  // fade-in of a loop restarted at load

float finite_non_negative(float hz) { return std::isfinite(hz) ? non_negative(hz) : 0.0f; }

void publish_loop_started(Bus& bus, bool started, size_t channel, SoundId id, bool restarted) {
  LoopStarted r{started, static_cast<uint32_t>(channel), id.index, id.generation, restarted};
  bus.publish(LoopStarted::kKind, encode_loop_started(r));
}

}  // namespace

void on_play(AudioState& s, const BusEvent& e) {
  Decoded<PlaySound> m = decode_play_sound(e.payload());
  if (!m) return;
  if (!s.engine_running()) {
    ++s.plays_dropped;
    return;
  }
  SharedSound clip = s.sounds.get(SoundId{m->sound_index, m->sound_generation});
  if (!clip) {
    ++s.plays_dropped;
    QLOG(Warn, kPluginTarget, "[audio] play dropped: invalid sound handle ({},{})", m->sound_index,
         m->sound_generation);
    return;
  }
  std::lock_guard lock(s.mixer->mutex);
  for (Voice& v : s.mixer->mixer.voices) {
    if (v.active) continue;
    v = Voice::one_shot(clip, non_negative(m->volume), m->pitch, std::clamp(m->pan, -1.0f, 1.0f))
            .with_lowpass(finite_non_negative(m->lowpass));
    ++s.plays_started;
    return;
  }
  ++s.plays_dropped;
}

void on_set_master_volume(AudioState& s, const BusEvent& e) {
  Decoded<AudioMasterVolume> m = decode_audio_master_volume(e.payload());
  if (!m) return;
  s.master_volume = non_negative(m->gain);
  {
    std::lock_guard lock(s.mixer->mutex);
    s.mixer->mixer.master_gain = s.master_volume;
  }
  QLOG(Info, kPluginTarget, "[audio] master volume set to {:.2f}", s.master_volume);
}

bool start_loop(AudioState& s, size_t channel, SoundId id, LoopStart start, float volume, float fade_in) {
  SharedSound clip = s.sounds.get(id);
  if (!clip) return false;
  double seconds = 0.0;
  if (const auto* synced = std::get_if<LoopSynced>(&start)) {
    std::lock_guard lock(s.mixer->mutex);
    seconds = s.mixer->mixer.channel_position_seconds(synced->channel).value_or(0.0);
  } else {
    seconds = static_cast<double>(std::get<LoopAt>(start).frame) / std::max<uint32_t>(clip->sample_rate, 1);
  }
  if (!s.engine_running()) return false;
  std::lock_guard lock(s.mixer->mutex);
  std::vector<Voice>& list = s.mixer->mixer.loop_channels[channel];
  for (Voice& v : list)
    if (v.playing()) v.fade_out(kCrossFade);
  Voice voice = Voice::looping_at_seconds(clip, non_negative(volume), non_negative(fade_in), seconds)
                    .with_lowpass(s.loops[channel].lowpass);
  for (Voice& v : list) {
    if (!v.active) {
      v = std::move(voice);
      return true;
    }
  }
  list.push_back(std::move(voice));
  return true;
}

void on_play_looping(AudioState& s, Bus& bus, const BusEvent& e) {
  Decoded<PlayLooping> m = decode_play_looping(e.payload());
  if (!m || m->channel >= kLoopChannels) return;
  const size_t channel = m->channel;
  LoopChannel& record = s.loops[channel];
  record.lowpass = m->lowpass;
  SoundId id{m->sound_index, m->sound_generation};
  std::optional<int32_t> sync = m->sync_channel();
  LoopStart start = LoopAt{0};
  if (sync && *sync >= 0 && static_cast<size_t>(*sync) < kLoopChannels && static_cast<size_t>(*sync) != channel)
    start = LoopSynced{static_cast<size_t>(*sync)};
  bool started = start_loop(s, channel, id, start, m->volume, m->fade_in);
  record.sound = id;
  record.position = 0;
  record.volume = m->volume;
  record.active = true;
  ++s.loops_started;
  publish_loop_started(bus, started, channel, id, false);
  QLOG(Info, kPluginTarget, "[audio] loop start: channel {} sound ({},{}) vol={:.2f} fade={:.2f} (loop #{})", channel,
       id.index, id.generation, m->volume, m->fade_in, s.loops_started);
}

void on_stop_loop(AudioState& s, const BusEvent& e) {
  Decoded<AudioStopLoop> m = decode_audio_stop_loop(e.payload());
  if (!m || m->channel >= kLoopChannels) return;
  s.loops[m->channel].active = false;
  {
    std::lock_guard lock(s.mixer->mutex);
    for (Voice& v : s.mixer->mixer.loop_channels[m->channel])
      if (v.playing()) v.fade_out(non_negative(m->fade));
  }
  QLOG(Info, kPluginTarget, "[audio] loop stop: channel {}", m->channel);
}

void on_set_loop_channel(AudioState& s, const BusEvent& e) {
  Decoded<AudioLoopSettings> m = decode_audio_loop_settings(e.payload());
  if (!m || m->channel >= kLoopChannels) return;
  LoopChannel& record = s.loops[m->channel];
  if (m->has_volume) record.volume = non_negative(m->volume);
  if (m->has_lowpass) record.lowpass = finite_non_negative(m->lowpass);
  std::lock_guard lock(s.mixer->mutex);
  if (Voice* v = s.mixer->mixer.channel_voice(m->channel))
    v->retarget(m->has_volume, non_negative(m->volume), m->has_lowpass, m->lowpass, non_negative(m->ramp));
}

void on_set_music_volume(AudioState& s, const BusEvent& e) {
  Decoded<AudioMusicVolume> m = decode_audio_music_volume(e.payload());
  if (!m) return;
  s.music_volume = non_negative(m->gain);
  const float ramp = non_negative(m->ramp);
  {
    std::lock_guard lock(s.mixer->mutex);
    s.mixer->mixer.set_music_volume(s.music_volume, ramp);
  }
  QLOG(Info, kPluginTarget, "[audio] music volume set to {:.2f} over {:.2f} s", s.music_volume, ramp);
}

void remember_loop_positions(AudioState& s) {
  std::lock_guard lock(s.mixer->mutex);
  for (size_t ch = 0; ch < kLoopChannels; ++ch) {
    LoopChannel& record = s.loops[ch];
    if (!record.active) continue;
    Voice* v = s.mixer->mixer.channel_voice(ch);
    if (!v) continue;
    double p = v->position;
    uint64_t whole = !(p > 0.0) ? 0
                     : p >= 1.8e19 ? std::numeric_limits<uint64_t>::max()
                                   : static_cast<uint64_t>(p);
    record.position = whole % std::max<uint64_t>(v->clip->frames, 1);
  }
}

void restart_remembered_loops(AudioState& s, Bus& bus) {
  for (size_t ch = 0; ch < kLoopChannels; ++ch) {
    const LoopChannel record = s.loops[ch];
    if (!record.active) continue;
    if (start_loop(s, ch, record.sound, LoopAt{record.position}, record.volume, kRestartFade))
      publish_loop_started(bus, true, ch, record.sound, true);
  }
}

void resume_remembered_loops(AudioState& s) {
  for (size_t ch = 0; ch < kLoopChannels; ++ch) {
    const LoopChannel record = s.loops[ch];
    if (!record.active) continue;
    bool playing;
    {
      std::lock_guard lock(s.mixer->mutex);
      playing = s.mixer->mixer.channel_position_seconds(ch).has_value();
    }
    if (!playing) (void)start_loop(s, ch, record.sound, LoopAt{record.position}, record.volume, 0.0f);
  }
}

}  // namespace quarlo::audio
