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
};

// Keys are element keys, never 0, so 0 marks a free slot. Linear probing over a power-of-two table
// kept at most half full; erasing shifts the rest of a run back, so no tombstones build up. Once the
// table has grown to a UI's size, looking up and writing records allocates nothing.
class PlacedMap {
 public:
  const PlacedRect* find(uint64_t key) const;
  // Inserts or replaces.
  void put(uint64_t key, const PlacedRect& record);
  // Removes every record whose frame stamp is older than `frame` by more than `lifetime` frames.
  void erase_older_than(uint64_t frame, uint64_t lifetime);
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t key = 0;  // 0: free
    PlacedRect record;
  };
  size_t home(uint64_t key) const;
  void grow();
  void erase_at(size_t at);

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace quarlo::ui
