// Open addressing with linear probing. The slot count is a power of two; a key's home slot is taken
// from the high bits of the key times an odd constant, which spreads keys that differ only in their
// low bits. A run of occupied slots never contains a free one, which erasing keeps true by moving
// back every later entry of the run whose home lies at or before the freed slot.
#include "quarlo/ui_style/placed_map.h"

#include <bit>
#include <utility>

#include "quarlo/core/check.h"

namespace quarlo::ui {

size_t PlacedMap::home(uint64_t key) const {
  const int bits = std::countr_zero(slots_.size());
  return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

const PlacedRect* PlacedMap::find(uint64_t key) const {
  if (count_ == 0) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t i = home(key);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.key == key) return &s.record;
    if (s.key == 0) return nullptr;
  }
}

const PlacedRect* PlacedMap::find(uint64_t key, uint32_t hint) const {
  if (key != 0 && holds(hint, key)) return &slots_[hint].record;  // a free slot is nobody's
  return find(key);
}

uint32_t PlacedMap::put(uint64_t key, const PlacedRect& record, uint32_t hint) {
  QUARLO_CHECK(key != 0, "ui_style: element key 0");
  if (holds(hint, key)) {
    slots_[hint].record = record;
    return hint;
  }
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = home(key);; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.key == key) {
      s.record = record;
      return uint32_t(i);
    }
    if (s.key == 0) {
      s = Slot{key, record};
      count_ += 1;
      return uint32_t(i);
    }
  }
}

void PlacedMap::grow() {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 64 : slots_.size() * 2));
  count_ = 0;
  for (const Slot& s : old) {
    if (s.key != 0) put(s.key, s.record);
  }
}

void PlacedMap::erase_at(size_t at) {
  const size_t mask = slots_.size() - 1;
  slots_[at].key = 0;
  count_ -= 1;
  for (size_t i = (at + 1) & mask; slots_[i].key != 0; i = (i + 1) & mask) {
    // The entry may move back to the hole when its home is not inside (hole, i] going round.
    const size_t h = home(slots_[i].key);
    if (((i - h) & mask) >= ((i - at) & mask)) {
      slots_[at] = slots_[i];
      slots_[i].key = 0;
      at = i;
    }
  }
}

void PlacedMap::erase_older_than(uint64_t frame, uint64_t lifetime) {
  for (size_t i = 0; i < slots_.size();) {
    if (slots_[i].key != 0 && slots_[i].record.frame + lifetime < frame) {
      erase_at(i);  // may move a later entry into slot i: look at it again
    } else {
      ++i;
    }
  }
}

}  // namespace quarlo::ui
