// sound_table.cpp: slots by id, freed slots reused under their next generation.
#include "sound_table.h"

namespace quarlo::audio {

SoundId SoundTable::insert(SharedSound sound, AssetHandle asset) {
  if (!free_.empty()) {
    uint32_t i = free_.back();
    free_.pop_back();
    SoundSlot& s = slots_[i];
    s = SoundSlot{std::move(sound), asset, s.generation + 1, true};
    return SoundId{i, s.generation};
  }
  slots_.push_back(SoundSlot{std::move(sound), asset, 1, true});
  return SoundId{static_cast<uint32_t>(slots_.size() - 1), 1};
}

bool SoundTable::remove(SoundId id) {
  if (!get(id)) return false;
  SoundSlot& s = slots_[id.index];
  s.sound.reset();
  s.asset = {};
  s.occupied = false;
  free_.push_back(id.index);
  return true;
}

SharedSound SoundTable::get(SoundId id) const {
  if (id.index >= slots_.size()) return nullptr;
  const SoundSlot& s = slots_[id.index];
  return s.occupied && s.generation == id.generation ? s.sound : nullptr;
}

std::optional<SoundId> SoundTable::find_asset(AssetHandle asset) const {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].occupied && slots_[i].asset == asset) return SoundId{static_cast<uint32_t>(i), slots_[i].generation};
  return std::nullopt;
}

void SoundTable::replace(SoundId id, SharedSound sound) {
  if (get(id)) slots_[id.index].sound = std::move(sound);
}

size_t SoundTable::cached_count() const {
  size_t n = 0;
  for (const SoundSlot& s : slots_) n += s.occupied ? 1 : 0;
  return n;
}

}  // namespace quarlo::audio
