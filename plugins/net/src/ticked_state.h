// ticked_state.h: a snapshot state in which every item carries the tick of the snapshot that last
// wrote it, and the short, tick-ordered log of such states that each end of a session keeps. Both ends
// work the ticks out the same way from the same deltas, so the server knows how fresh each item is in
// any state a client acknowledges.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "quarlo/net/snapshot.h"

namespace quarlo::net_plugin {

struct TickedState {
  net::SnapshotState state;
  // Per table, one tick for each item of state[name], in the items' order.
  std::map<std::string, std::vector<uint64_t>, std::less<>> ticks;
  friend bool operator==(const TickedState&, const TickedState&) = default;
};

// The state a delta that named `keys` decoded to at `tick`, ticked: the items it wrote at `tick`, the
// others at the tick the base gave them.
TickedState ticked(const TickedState* base, net::SnapshotState decoded, const net::DeltaKeys& keys, uint64_t tick);

// Entries with a `tick` field, ascending, one per tick, at most 32: a new one replaces the entry of its
// tick, and past 32 the oldest go.
template <class Entry>
class TickLog {
 public:
  // The stored entry, or null when it was older than all 32 kept and so went at once.
  Entry* insert(Entry entry) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), entry.tick,
                               [](const Entry& e, uint64_t t) { return e.tick < t; });
    uint64_t tick = entry.tick;
    if (it != entries_.end() && it->tick == tick) *it = std::move(entry);
    else entries_.insert(it, std::move(entry));
    while (entries_.size() > net::kSnapshotHistory) entries_.pop_front();
    return get(tick);
  }
  Entry* get(uint64_t tick) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), tick,
                               [](const Entry& e, uint64_t t) { return e.tick < t; });
    return it != entries_.end() && it->tick == tick ? &*it : nullptr;
  }
  const Entry* get(uint64_t tick) const { return const_cast<TickLog*>(this)->get(tick); }
  const std::deque<Entry>& entries() const { return entries_; }
  // Drops the oldest `count` entries.
  void drop_oldest(size_t count) { entries_.erase(entries_.begin(), entries_.begin() + static_cast<ptrdiff_t>(std::min(count, entries_.size()))); }

 private:
  std::deque<Entry> entries_;
};

}  // namespace quarlo::net_plugin
