#include "quarlo/payloads/audio_records.h"

#include "fixed_record.h"

namespace quarlo {

PlaySound PlaySound::make(uint32_t sound_index, uint32_t sound_generation) {
  PlaySound r;
  r.sound_index = sound_index;
  r.sound_generation = sound_generation;
  return r;
}

PlayLooping PlayLooping::make(uint32_t sound_index, uint32_t sound_generation) {
  PlayLooping r;
  r.sound_index = sound_index;
  r.sound_generation = sound_generation;
  return r;
}

std::optional<int32_t> PlayLooping::sync_channel() const {
  if (sync == -1) return std::nullopt;
  return sync;
}

AudioLoopSettings AudioLoopSettings::make(uint32_t channel) {
  AudioLoopSettings r;
  r.channel = channel;
  return r;
}

AudioLoopSettings AudioLoopSettings::with_volume(float v) const {
  AudioLoopSettings r = *this;
  r.volume = v;
  r.has_volume = true;
  return r;
}

AudioLoopSettings AudioLoopSettings::with_lowpass(float hz) const {
  AudioLoopSettings r = *this;
  r.lowpass = hz;
  r.has_lowpass = true;
  return r;
}

AudioLoopSettings AudioLoopSettings::with_ramp(float seconds) const {
  AudioLoopSettings r = *this;
  r.ramp = seconds;
  return r;
}

std::array<uint8_t, PlaySound::kSize> encode_play_sound(const PlaySound& r) {
  return write_fixed<PlaySound>([&](PayloadWriter& w) {
    w.u32(r.sound_index);
    w.u32(r.sound_generation);
    w.f32(r.volume);
    w.f32(r.pitch);
    w.f32(r.pan);
    w.f32(r.lowpass);
  });
}

std::array<uint8_t, PlayLooping::kSize> encode_play_looping(const PlayLooping& r) {
  return write_fixed<PlayLooping>([&](PayloadWriter& w) {
    w.u32(r.sound_index);
    w.u32(r.sound_generation);
    w.u32(r.channel);
    w.f32(r.volume);
    w.f32(r.fade_in);
    w.f32(r.lowpass);
    w.i32(r.sync);
    w.zeros(4);
  });
}

std::array<uint8_t, AudioStopLoop::kSize> encode_audio_stop_loop(const AudioStopLoop& r) {
  return write_fixed<AudioStopLoop>([&](PayloadWriter& w) {
    w.u32(r.channel);
    w.f32(r.fade);
  });
}

std::array<uint8_t, AudioLoopSettings::kSize> encode_audio_loop_settings(const AudioLoopSettings& r) {
  return write_fixed<AudioLoopSettings>([&](PayloadWriter& w) {
    w.u32(r.channel);
    w.f32(r.volume);
    w.f32(r.lowpass);
    w.f32(r.ramp);
    w.u8(r.has_volume ? 1 : 0);
    w.u8(r.has_lowpass ? 1 : 0);
    w.zeros(2);
  });
}

Decoded<PlaySound> decode_play_sound(std::span<const uint8_t> payload) {
  return read_fixed<PlaySound>(payload, [](PayloadReader& r, PlaySound& s) {
    return r.read(s.sound_index) && r.read(s.sound_generation) && r.read(s.volume) && r.read(s.pitch) &&
           r.read(s.pan) && r.read(s.lowpass);
  });
}

Decoded<PlayLooping> decode_play_looping(std::span<const uint8_t> payload) {
  return read_fixed<PlayLooping>(payload, [](PayloadReader& r, PlayLooping& s) {
    return r.read(s.sound_index) && r.read(s.sound_generation) && r.read(s.channel) && r.read(s.volume) &&
           r.read(s.fade_in) && r.read(s.lowpass) && r.read(s.sync) && r.skip(4);
  });
}

Decoded<AudioStopLoop> decode_audio_stop_loop(std::span<const uint8_t> payload) {
  return read_fixed<AudioStopLoop>(payload,
                                   [](PayloadReader& r, AudioStopLoop& s) { return r.read(s.channel) && r.read(s.fade); });
}

Decoded<AudioLoopSettings> decode_audio_loop_settings(std::span<const uint8_t> payload) {
  return read_fixed<AudioLoopSettings>(payload, [](PayloadReader& r, AudioLoopSettings& s) {
    uint8_t has_volume = 0, has_lowpass = 0;
    bool whole = r.read(s.channel) && r.read(s.volume) && r.read(s.lowpass) && r.read(s.ramp) && r.read(has_volume) &&
                 r.read(has_lowpass) && r.skip(2);
    s.has_volume = has_volume != 0;
    s.has_lowpass = has_lowpass != 0;
    return whole;
  });
}

std::array<uint8_t, AudioMusicVolume::kSize> encode_audio_music_volume(const AudioMusicVolume& r) {
  return write_fixed<AudioMusicVolume>([&](PayloadWriter& w) {
    w.f32(r.gain);
    w.f32(r.ramp);
  });
}

std::array<uint8_t, AudioMasterVolume::kSize> encode_audio_master_volume(const AudioMasterVolume& r) {
  return write_fixed<AudioMasterVolume>([&](PayloadWriter& w) { w.f32(r.gain); });
}

std::array<uint8_t, LoopStarted::kSize> encode_loop_started(const LoopStarted& r) {
  return write_fixed<LoopStarted>([&](PayloadWriter& w) {
    w.u8(r.started ? 1 : 0);
    w.zeros(3);
    w.u32(r.channel);
    w.u32(r.sound_index);
    w.u32(r.sound_generation);
    w.u8(r.restarted ? 1 : 0);
    w.zeros(7);
  });
}

Decoded<AudioMusicVolume> decode_audio_music_volume(std::span<const uint8_t> payload) {
  return read_fixed<AudioMusicVolume>(payload,
                                      [](PayloadReader& r, AudioMusicVolume& s) { return r.read(s.gain) && r.read(s.ramp); });
}

std::array<uint8_t, DestroySound::kSize> encode_destroy_sound(const DestroySound& r) {
  return write_fixed<DestroySound>([&](PayloadWriter& w) {
    w.u32(r.sound_index);
    w.u32(r.sound_generation);
  });
}

Decoded<DestroySound> decode_destroy_sound(std::span<const uint8_t> payload) {
  return read_fixed<DestroySound>(
      payload, [](PayloadReader& r, DestroySound& s) { return r.read(s.sound_index) && r.read(s.sound_generation); });
}

Decoded<AudioMasterVolume> decode_audio_master_volume(std::span<const uint8_t> payload) {
  return read_fixed<AudioMasterVolume>(payload, [](PayloadReader& r, AudioMasterVolume& s) { return r.read(s.gain); });
}

Decoded<LoopStarted> decode_loop_started(std::span<const uint8_t> payload) {
  return read_fixed<LoopStarted>(payload, [](PayloadReader& r, LoopStarted& s) {
    uint8_t started = 0, restarted = 0;
    bool whole = r.read(started) && r.skip(3) && r.read(s.channel) && r.read(s.sound_index) &&
                 r.read(s.sound_generation) && r.read(restarted) && r.skip(7);
    s.started = started != 0;
    s.restarted = restarted != 0;
    return whole;
  });
}

void encode_sound_ready(const SoundReady& r, std::vector<uint8_t>& out) {
  PayloadWriter w(out);
  w.u8(r.ok ? 1 : 0);
  w.u32(r.sound_index);
  w.u32(r.sound_generation);
  w.handle(r.asset);
  w.string(r.path);
  w.u64(r.frames);
  w.u32(r.channels);
  w.u32(r.sample_rate);
  if (!r.ok && !r.reason.empty()) w.string(r.reason);
}

Decoded<SoundReady> decode_sound_ready(std::span<const uint8_t> payload) {
  PayloadReader rd(payload);
  SoundReady r;
  auto ok = rd.u8();
  auto index = rd.u32();
  auto generation = rd.u32();
  auto asset = rd.handle();
  auto path = rd.string();
  if (!ok || !index || !generation || !asset) return err(PayloadError{"short payload"});
  if (!path) return err(PayloadError{"path short or not UTF-8"});
  r.ok = *ok != 0;
  r.sound_index = *index;
  r.sound_generation = *generation;
  r.asset = *asset;
  r.path = std::string(*path);
  auto frames = rd.u64();
  auto channels = rd.u32();
  auto rate = rd.u32();
  if (frames && channels && rate) {
    r.frames = *frames;
    r.channels = *channels;
    r.sample_rate = *rate;
  }
  if (auto reason = rd.remaining() > 0 ? rd.string() : std::nullopt) r.reason = std::string(*reason);
  return r;
}

}  // namespace quarlo
