// placed_map.h: last frame's placements by element key, in one open-addressed table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {

// Where a key was placed when a style frame ended.
struct PlacedRect {
  Rect rect;           // placed position and size
  Vec2 origin;         // placed position of the node's root container in that frame
  uint64_t frame = 0;  // UI frame counter when written
  float content_width = 0;  // a leaf's content width in that frame (0 for containers)
};

// Keys are element keys, never 0, so 0 marks a free slot. Linear probing over a power-of-two table
// kept at most half full; erasing shifts the rest of a run back, so no tombstones build up. Once the
// table has grown to a UI's size, looking up and writing records allocates nothing.
//
// A slot index handed back by `put` may be kept as a hint for the same key later. A hint is only a
// guess: growing and erasing move records, and a freed slot may come to hold another key. A hint is
// used only when its slot holds the very key asked for; otherwise the key is looked up as usual.
class PlacedMap {
 public:
  static constexpr uint32_t kNoSlot = UINT32_MAX;  // a hint that names no slot

  const PlacedRect* find(uint64_t key) const;
  // As `find`, trying the hinted slot first.
  const PlacedRect* find(uint64_t key, uint32_t hint) const;
  // Inserts or replaces; returns the record's slot, a hint for later calls.
  uint32_t put(uint64_t key, const PlacedRect& record, uint32_t hint = kNoSlot);
  // Removes every record whose frame stamp is older than `frame` by more than `lifetime` frames.
  void erase_older_than(uint64_t frame, uint64_t lifetime);
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t key = 0;  // 0: free
    PlacedRect record;
  };
  bool holds(uint32_t slot, uint64_t key) const { return slot < slots_.size() && slots_[slot].key == key; }
  size_t home(uint64_t key) const;
  void grow();
  void erase_at(size_t at);

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace quarlo::ui
