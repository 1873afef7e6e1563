// release.cpp: generated textures and sounds the game dropped.
//
// A handle value's __gc only counts (HandleLives). Once a frame, just before the frame's engine
// messages are published, every entry whose last value was collected is released: a ready texture or
// sound queues its destroy message after the frame's draws and plays, so the renderer still draws this
// frame with the texture (it frees it at the next dispatch point) and a voice already playing the sound
// keeps its samples. An entry whose answer has not come yet is marked, and the answer, when it comes,
// frees what the engine made. A loop waiting for its sound keeps that sound until the loop starts.
#include "ns/assets/assets.h"

#include <algorithm>
#include <utility>

#include "engine_queue.h"
#include "quarlo/payloads/audio_records.h"

namespace quarlo::script {
namespace {

void queue_texture_destroy(ScriptState& s, TextureHandle texture) {
  std::vector<uint8_t> payload;
  encode_destroy_texture(DestroyTexture{texture}, payload);
  queue_engine_message(s, kRendererDestroyTexture, payload);
}

void queue_sound_destroy(ScriptState& s, uint32_t index, uint32_t generation) {
  queue_engine_message(s, DestroySound::kKind, encode_destroy_sound(DestroySound{index, generation}));
}

// The entry keeps nothing but its place, which the next new asset takes.
void forget(ScriptState& s, AssetEntry& e) {
  e.state = AssetEntry::Released;
  std::string().swap(e.name);
  s.released_assets.push_back(static_cast<uint32_t>(&e - s.assets.data()) + 1);
}

bool a_loop_waits_for(const ScriptState& s, uint32_t index) {
  return std::any_of(s.audio.waiting_loops.begin(), s.audio.waiting_loops.end(),
                     [&](const std::optional<WaitingLoop>& w) { return w && w->sound == index; });
}

void release(ScriptState& s, AssetEntry& e) {
  switch (e.state) {
    case AssetEntry::Pending: e.state = AssetEntry::DroppedWhilePending; return;
    case AssetEntry::TextureReady: queue_texture_destroy(s, {e.texture.index, e.texture.generation}); break;
    case AssetEntry::SoundReady: queue_sound_destroy(s, e.sound.index, e.sound.generation); break;
    case AssetEntry::Failed: break;
    case AssetEntry::DroppedWhilePending:
    case AssetEntry::Released: return;
  }
  forget(s, e);
}

}  // namespace

void drain_asset_releases(ScriptState& s) {
  HandleLives& lives = *s.asset_lives;
  std::vector<uint32_t> dropped = std::exchange(lives.dropped, {});
  for (uint32_t index : dropped) {
    if (lives.held(index) || index == 0 || index > s.assets.size()) continue;  // made again since, or unknown
    if (a_loop_waits_for(s, index)) {
      lives.dropped.push_back(index);  // asked again at the next drain
      continue;
    }
    release(s, s.assets[index - 1]);
  }
}

void release_unheld_assets(ScriptState& s) {
  HandleLives& lives = *s.asset_lives;
  for (uint32_t index = 1; index <= s.assets.size(); ++index) {
    const AssetEntry& e = s.assets[index - 1];
    bool gone = e.state == AssetEntry::DroppedWhilePending || e.state == AssetEntry::Released;
    if (e.source.kind != AssetSource::File && !gone && !lives.held(index)) lives.dropped.push_back(index);
  }
}

void settle_dropped_texture(ScriptState& s, AssetEntry& e, bool ok, TextureHandle texture) {
  if (ok) queue_texture_destroy(s, texture);
  forget(s, e);
}

void settle_dropped_sound(ScriptState& s, AssetEntry& e, bool ok, uint32_t index, uint32_t generation) {
  if (ok) queue_sound_destroy(s, index, generation);
  forget(s, e);
}

}  // namespace quarlo::script
