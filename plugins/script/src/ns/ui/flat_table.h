// flat_table.h: open-addressing hash tables for per-frame UI bookkeeping that is emptied every frame:
// clearing keeps the storage, so a frame that fits last frame's tables allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarlo::script {

// Keys need ==; `Hash` gives a size_t. No erase: the tables only grow within a frame and are cleared
// whole. Slots are stamped with the generation of the clear they were filled after, so clearing is one
// increment, not a sweep.
template <class K, class V, class Hash>
class FlatMap {
 public:
  struct Entry {
    K first{};
    V second{};
  };

  V& operator[](const K& key) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    size_t i = locate(key);
    Slot& s = slots_[i];
    if (s.stamp != stamp_) {
      s.stamp = stamp_;
      s.entry = Entry{key, V{}};
      ++count_;
    }
    return s.entry.second;
  }
  Entry* find(const K& key) {
    if (slots_.empty()) return nullptr;
    Slot& s = slots_[locate(key)];
    return s.stamp == stamp_ ? &s.entry : nullptr;
  }
  const Entry* find(const K& key) const { return const_cast<FlatMap*>(this)->find(key); }
  Entry* end() const { return nullptr; }
  bool contains(const K& key) const { return find(key) != nullptr; }
  size_t size() const { return count_; }
  void clear() {
    count_ = 0;
    if (++stamp_ == 0) {  // the stamps wrapped: forget every slot for real
      for (Slot& s : slots_) s.stamp = 0;
      stamp_ = 1;
    }
  }
  friend void swap(FlatMap& a, FlatMap& b) noexcept {
    std::swap(a.slots_, b.slots_);
    std::swap(a.count_, b.count_);
    std::swap(a.stamp_, b.stamp_);
  }

 private:
  struct Slot {
    Entry entry;
    uint32_t stamp = 0;  // filled since the clear of this generation; 0 never
  };

  // The key's slot, or the empty slot where it would go. The table is never full.
  size_t locate(const K& key) const {
    size_t mask = slots_.size() - 1;
    uint64_t h = Hash{}(key);
    h ^= h >> 32;  // spread the key's hash over the low bits the mask keeps
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.stamp != stamp_ || s.entry.first == key) return i;
    }
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    uint32_t live = stamp_;
    stamp_ = 1;
    count_ = 0;
    for (Slot& s : old) {
      if (s.stamp == live) (*this)[s.entry.first] = std::move(s.entry.second);
    }
  }

  std::vector<Slot> slots_;  // a power of two long, at most three quarters used
  size_t count_ = 0;
  uint32_t stamp_ = 1;
};

// A set as a map to nothing.
template <class K, class Hash>
class FlatSet {
 public:
  // True when the key was not in the set.
  bool insert(const K& key) {
    size_t before = map_.size();
    map_[key];
    return map_.size() != before;
  }
  bool contains(const K& key) const { return map_.contains(key); }
  size_t size() const { return map_.size(); }
  void clear() { map_.clear(); }
  friend void swap(FlatSet& a, FlatSet& b) noexcept { swap(a.map_, b.map_); }

 private:
  struct Nothing {};
  FlatMap<K, Nothing, Hash> map_;
};

}  // namespace quarlo::script
