// sound_table.h: every decoded sound of the run in a generational table; an id stays valid until the
// game drops the generated sound it names.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quarlo/audio/decoded_sound.h"
#include "quarlo/core/payload.h"

namespace quarlo::audio {

struct SoundId {
  uint32_t index = 0;
  uint32_t generation = 0;  // 0: never valid
  bool operator==(const SoundId&) const = default;
};

struct SoundSlot {
  SharedSound sound;
  AssetHandle asset;        // the asset the clip was decoded from
  uint32_t generation = 0;  // 1 for a new slot
  bool occupied = false;
};

// Slots in the order sounds were first decoded. A live reload refills a slot in place; a removed slot
// (a generated sound the game dropped) is reused first, most recently freed first, under its next
// generation, so the old id turns stale.
class SoundTable {
 public:
  SoundId insert(SharedSound sound, AssetHandle asset);
  // Frees the id's slot; false (nothing changed) for a stale id. Voices keep the clip they hold.
  bool remove(SoundId id);
  // The clip when the id names an occupied slot of its generation, else null.
  SharedSound get(SoundId id) const;
  // The first occupied slot, in slot order, decoded from `asset`.
  std::optional<SoundId> find_asset(AssetHandle asset) const;
  // Puts a new clip in the id's slot; voices playing the old one keep it until they end.
  void replace(SoundId id, SharedSound sound);
  size_t cached_count() const;

 private:
  std::vector<SoundSlot> slots_;
  std::vector<uint32_t> free_;  // removed slots, most recently freed last
};

}  // namespace quarlo::audio
