// sounds.cpp: sound files on the bus become clips in the table; each loaded sound is answered with
// audio.sound_ready, a second delivery of the same asset with the same id. A changed file is swapped in
// place and the loops that played it restart on the new clip.
//
// A file is decoded a slice at a time: the dispatch that delivers it decodes one slice, which finishes
// every short sound there and then; a longer one waits in `decoding` and each frame's update decodes
// one more slice, shared by the waiting files oldest first, so a long file spreads over frames instead
// of holding one. A later delivery of an asset still decoding is answered when it finishes.
#include <algorithm>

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

SoundReady answer(AssetHandle asset, std::string_view path, std::optional<SoundId> id, const DecodedSound* sound) {
  SoundReady r;
  r.asset = asset;
  r.path = std::string(path);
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

void decode_failed(Bus& bus, const PendingDecode& p, const std::string& why) {
  if (p.reload) {
    QLOG(Warn, kPluginTarget, "[audio] re-decode failed, keeping old sound: {}: {}", p.path, why);
    return;
  }
  QLOG(Error, kPluginTarget, "[audio] decode failed: {}: {}", p.path, why);
  // The file was read: the answer says why it is no sound, so the game's log need not send the author
  // looking for a wrong path.
  auto refused = [&](std::string_view path) {
    SoundReady r = answer(p.asset, path, std::nullopt, nullptr);
    r.reason = why;
    return r;
  };
  publish_sound_ready(bus, refused(p.path));
  for (const std::string& path : p.also_asked) publish_sound_ready(bus, refused(path));
}

void decoded(AudioState& s, Bus& bus, PendingDecode& p) {
  SharedSound sound = p.decode->finish();
  if (p.reload) {
    s.sounds.replace(*p.reload, sound);
    for (size_t ch = 0; ch < kLoopChannels; ++ch) {
      const LoopChannel& loop = s.loops[ch];
      if (loop.active && loop.sound == *p.reload) (void)start_loop(s, ch, *p.reload, LoopAt{loop.position}, loop.volume, 0.0f);
    }
    QLOG(Info, kPluginTarget, "[audio] sound re-decoded: '{}' {} frames (asset v{}, live reload)", p.path,
         sound->frames, p.version);
    return;
  }
  SoundId id = s.sounds.insert(sound, p.asset);
  publish_sound_ready(bus, answer(p.asset, p.path, id, sound.get()));
  for (const std::string& path : p.also_asked) publish_sound_ready(bus, answer(p.asset, path, id, sound.get()));
  QLOG(Info, kPluginTarget, "[audio] sound decoded: '{}' {} frames, {} ch, {} Hz (asset v{})", p.path, sound->frames,
       sound->channels, sound->sample_rate, p.version);
}

// One slice of `p` within `budget` samples, which it spends; true when the decode has ended.
bool decode_slice(AudioState& s, Bus& bus, PendingDecode& p, size_t& budget) {
  const uint64_t before = p.decode->samples();
  Result<bool> r = p.decode->step(budget);
  budget -= static_cast<size_t>(std::min<uint64_t>(budget, std::max<uint64_t>(p.decode->samples() - before, 1)));
  if (!r) {
    decode_failed(bus, p, r.error());
    return true;
  }
  if (!*r) return false;
  decoded(s, bus, p);
  return true;
}

// Opens the file and decodes its first slice; what is left waits for the frames to come.
void start_decode(AudioState& s, Bus& bus, PendingDecode p, std::span<const uint8_t> file) {
  Result<std::unique_ptr<SoundDecode>> d = begin_decode(file);
  if (!d) {
    decode_failed(bus, p, d.error());
    return;
  }
  p.decode = std::move(*d);
  size_t budget = kDecodeSliceSamples;
  if (!decode_slice(s, bus, p, budget)) s.decoding.push_back(std::move(p));
}

}  // namespace

void on_assets_loaded(AudioState& s, Bus& bus, const BusEvent& e) {
  std::optional<AssetLoaded> m = decode_asset_loaded(e);
  if (!m || m->kind != AssetKind::Sound) return;
  if (!m->has_handle) {
    publish_sound_ready(bus, answer(m->handle, m->path, std::nullopt, nullptr));  // the loader logged the failure
    return;
  }
  if (std::optional<SoundId> id = s.sounds.find_asset(m->handle)) {
    SharedSound cached = s.sounds.get(*id);
    publish_sound_ready(bus, answer(m->handle, m->path, id, cached.get()));
    return;
  }
  auto waiting = std::find_if(s.decoding.begin(), s.decoding.end(),
                              [&](const PendingDecode& p) { return !p.reload && p.asset == m->handle; });
  if (waiting != s.decoding.end()) {
    waiting->also_asked.emplace_back(m->path);
    return;
  }
  start_decode(s, bus, PendingDecode{e, nullptr, m->handle, m->version, std::string(m->path), std::nullopt, {}}, m->bytes);
}

void on_assets_changed(AudioState& s, Bus& bus, const BusEvent& e) {
  std::optional<AssetChanged> m = decode_asset_changed(e);
  if (!m || m->kind != AssetKind::Sound) return;
  std::optional<SoundId> id = s.sounds.find_asset(m->handle);
  if (!id) return;
  // The newest contents win over a reload of older ones still decoding.
  std::erase_if(s.decoding, [&](const PendingDecode& p) { return p.reload == id; });
  start_decode(s, bus, PendingDecode{e, nullptr, m->handle, m->version, std::string(m->path), id, {}}, m->bytes);
}

void pump_decodes(AudioState& s, Bus& bus) {
  size_t budget = kDecodeSliceSamples;
  while (budget > 0 && !s.decoding.empty()) {
    if (!decode_slice(s, bus, s.decoding.front(), budget)) break;
    s.decoding.pop_front();
  }
}

}  // namespace quarlo::audio
