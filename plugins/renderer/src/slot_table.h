// slot_table.h: the generational table behind texture and mesh handles: a freed slot is reused first
// (most recently freed on top) with its generation raised, so old handles turn stale.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quarlo::renderer {

struct SlotHandle {
  uint32_t index = 0;
  uint32_t generation = 0;  // from 1; (0, 0) names nothing
  friend bool operator==(const SlotHandle&, const SlotHandle&) = default;
};

template <class T>
class SlotTable {
 public:
  SlotHandle insert(T value) {
    if (!free_.empty()) {
      uint32_t i = free_.back();
      free_.pop_back();
      Slot& s = slots_[i];
      ++s.generation;
      s.occupied = true;
      s.value = std::move(value);
      ++live_;
      return {i, s.generation};
    }
    slots_.push_back(Slot{std::move(value), 1, true});
    ++live_;
    return {static_cast<uint32_t>(slots_.size() - 1), 1};
  }

  T* get_mut(SlotHandle h) {
    if (h.index >= slots_.size()) return nullptr;
    Slot& s = slots_[h.index];
    return s.occupied && s.generation == h.generation ? &s.value : nullptr;
  }
  const T* get(SlotHandle h) const { return const_cast<SlotTable*>(this)->get_mut(h); }

  // The value is replaced by an empty one, releasing what it owned.
  bool remove(SlotHandle h) {
    if (!get(h)) return false;
    Slot& s = slots_[h.index];
    s.occupied = false;
    s.value = T{};
    free_.push_back(h.index);
    --live_;
    return true;
  }

  size_t live_count() const { return live_; }

  // Occupied slots in index order.
  template <class F>
  void for_each(F&& f) const {
    for (uint32_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].occupied) f(SlotHandle{i, slots_[i].generation}, slots_[i].value);
  }

 private:
  struct Slot {
    T value;
    uint32_t generation = 0;
    bool occupied = false;
  };
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;  // most recently freed last
  size_t live_ = 0;
};

}  // namespace quarlo::renderer
