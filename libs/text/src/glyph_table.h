// glyph_table.h: the glyph cache's map from packed glyph keys to entries, open addressing.
#pragma once

#include <cstdint>
#include <vector>

#include "quarlo/text/glyph_cache.h"

namespace quarlo::text {

// A key packed into 64 bits: character, font, pixel size (at most 1024) and phase. The low 16 bits are at
// most 1024 << 2 | 3, so the all-ones word never names a key and marks an empty slot.
inline uint64_t pack_key(const GlyphKey& k) {
  return uint64_t(k.character) << 32 | uint64_t(k.font) << 16 | uint64_t(k.pixel_size) << 2 | (k.phase & 3u);
}
inline GlyphKey unpack_key(uint64_t v) {
  return {char32_t(v >> 32), uint16_t(v >> 16), uint16_t((v >> 2) & 0x3FFF), uint8_t(v & 3)};
}

// Linear probing over a power-of-two array kept at most half full. Lookups of a laid-out run hit it
// once per glyph, so a probe is one multiply and usually one cache line. Removal happens only in bulk
// (eviction), by rebuilding the array with the survivors; there are no tombstones.
class GlyphTable {
 public:
  struct Slot {
    uint64_t key = empty;
    GlyphEntry entry;
  };
  static constexpr uint64_t empty = ~uint64_t(0);

  const GlyphEntry* find(uint64_t key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(key);; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.key == key) return &s.entry;
      if (s.key == empty) return nullptr;
    }
  }
  GlyphEntry* find(uint64_t key) { return const_cast<GlyphEntry*>(static_cast<const GlyphTable*>(this)->find(key)); }

  // The key must not be present.
  void insert(uint64_t key, const GlyphEntry& entry) {
    if ((count_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 64 : slots_.size() * 2);
    place(key, entry);
    ++count_;
  }

  // Removes every entry for which drop(key, entry) holds; the number removed.
  template <typename Drop>
  size_t erase_if(Drop&& drop) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size(), Slot{});
    size_t before = count_;
    count_ = 0;
    for (const Slot& s : old)
      if (s.key != empty && !drop(s.key, s.entry)) {
        place(s.key, s.entry);
        ++count_;
      }
    return before - count_;
  }

  template <typename Visit>
  void for_each(Visit&& visit) {
    for (Slot& s : slots_)
      if (s.key != empty) visit(s.key, s.entry);
  }

  size_t size() const { return count_; }

 private:
  size_t mask() const { return slots_.size() - 1; }
  size_t home(uint64_t key) const {
    uint64_t h = key * 0x9e3779b97f4a7c15ull;
    return size_t(h ^ (h >> 29)) & mask();
  }
  void place(uint64_t key, const GlyphEntry& entry) {
    size_t i = home(key);
    while (slots_[i].key != empty) i = (i + 1) & mask();
    slots_[i] = {key, entry};
  }
  void rehash(size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    for (const Slot& s : old)
      if (s.key != empty) place(s.key, s.entry);
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace quarlo::text
