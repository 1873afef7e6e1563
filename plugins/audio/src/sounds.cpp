// sounds.cpp: sound files on the bus become clips in the table; each loaded sound is answered with
// audio.sound_ready, a second delivery of the same asset with the same id. A changed file is swapped in
// place and the loops that played it restart on the new clip.
#include <fmt/format.h>

#include "audio_state.h"
#include "codec.h"
#include "quarlo/core/asset_codec.h"
#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/audio_records.h"

namespace quarlo::audio {
namespace {

void publish_sound_ready(Bus& bus, const SoundReady& r) {
  std::vector<uint8_t> payload;
  encode_sound_ready(r, payload);
  bus.publish(SoundReady::kKind, payload);
}

SoundReady answer(const AssetLoaded& m, std::optional<SoundId> id, const DecodedSound* sound) {
  SoundReady r;
  r.asset = m.handle;
  r.path = std::string(m.path);
  if (id && sound) {
    r.ok = true;
    r.sound_index = id->index;
    r.sound_generation = id->generation;
    r.frames = sound->frames;
    r.channels = sound->channels;
    r.sample_rate = sound->sample_rate;
  }
  return r;
}

}  // namespace

void on_assets_loaded(AudioState& s, Bus& bus, const BusEvent& e) {
  std::optional<AssetLoaded> m = decode_asset_loaded(e);
  if (!m || m->kind != AssetKind::Sound) return;
  if (!m->has_handle) {
    publish_sound_ready(bus, answer(*m, std::nullopt, nullptr));  // the loader logged the failure
    return;
  }
  if (std::optional<SoundId> id = s.sounds.find_asset(m->handle)) {
    SharedSound cached = s.sounds.get(*id);
    publish_sound_ready(bus, answer(*m, id, cached.get()));
    return;
  }
  SharedSound sound = decode_sound(m->bytes);
  if (!sound) {
    QLOG(Error, kPluginTarget, "[audio] decode failed: {}", m->path);
    publish_sound_ready(bus, answer(*m, std::nullopt, nullptr));
    return;
  }
  SoundId id = s.sounds.insert(sound, m->handle);
  publish_sound_ready(bus, answer(*m, id, sound.get()));
  QLOG(Info, kPluginTarget, "[audio] sound decoded: '{}' {} frames, {} ch, {} Hz (asset v{})", m->path, sound->frames,
       sound->channels, sound->sample_rate, m->version);
}

void on_assets_changed(AudioState& s, Bus& bus, const BusEvent& e) {
  std::optional<AssetChanged> m = decode_asset_changed(e);
  if (!m || m->kind != AssetKind::Sound) return;
  std::optional<SoundId> id = s.sounds.find_asset(m->handle);
  if (!id) return;
  SharedSound sound = decode_sound(m->bytes);
  if (!sound) {
    QLOG(Warn, kPluginTarget, "[audio] re-decode failed, keeping old sound: {}", m->path);
    return;
  }
  s.sounds.replace(*id, sound);
  for (size_t ch = 0; ch < kLoopChannels; ++ch) {
    const LoopChannel& loop = s.loops[ch];
    if (loop.active && loop.sound == *id) (void)start_loop(s, ch, *id, LoopAt{loop.position}, loop.volume, 0.0f);
  }
  QLOG(Info, kPluginTarget, "[audio] sound re-decoded: '{}' {} frames (asset v{}, live reload)", m->path,
       sound->frames, m->version);
}

}  // namespace quarlo::audio
