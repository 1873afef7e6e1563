// client_snapshots.cpp: each decoded snapshot is folded into the view item by item, in one walk over
// the view's items and the snapshot's, both in key order; states compare by their ticks, so the view
// comes out the same whatever order the snapshots arrive in.
#include "client_snapshots.h"

#include <algorithm>

#include "quarlo/log/log.h"

namespace quarlo::net_plugin {
namespace {

using Gone = std::map<net::ItemKey, uint64_t>;

// The history keeps at least this much however much changes: the server builds each snapshot on the
// newest state it heard acknowledged, a round trip old, so every state of a round trip may be built on
// (13 at 300 ms each way and 20 snapshots a second; a few hundred moving items cost some 80 KB a state
// beside their base). Past it, two copies' worth of the newest state.
constexpr size_t kHistoryFloorBytes = size_t{4} << 20;

// Walks the items of two tables together in key order, handing on the index of an item only the first
// has, only the second has, or both have.
template <class A, class B, class OnlyA, class OnlyB, class Both>
void walk(A& a, B& b, OnlyA only_a, OnlyB only_b, Both both) {
  auto key = [](auto& t, size_t i) -> const net::ItemKey& { return (t.items.begin() + static_cast<ptrdiff_t>(i))->first; };
  const size_t an = a.items.size(), bn = b.items.size();
  size_t i = 0, j = 0;
  while (i < an || j < bn) {
    if (j == bn || (i < an && key(a, i) < key(b, j))) only_a(i++);
    else if (i == an || key(b, j) < key(a, i)) only_b(j++);
    else both(i++, j++);
  }
}

template <class T>
auto& item_at(T& table, size_t i) {
  return *(table.items.begin() + static_cast<ptrdiff_t>(i));
}

void add(net::Table& table, std::vector<uint64_t>& ticks, const net::ItemKey& key, net::ItemFields fields,
         uint64_t tick) {
  table.items.insert_or_assign(key, std::move(fields));  // keys come in order: each goes at the end
  ticks.push_back(tick);
}

// An item's state replaces the view's when it is newer; a removal takes an item whose state in the view
// is older than it; an item removed since does not come back in an older state.
void fold(net::Table& view, std::vector<uint64_t>& view_ticks, Gone& gone, const net::Table& table,
          const std::vector<uint64_t>& ticks, std::vector<net::ItemKey> removed, uint64_t tick) {
  std::sort(removed.begin(), removed.end());
  auto is_removed = [&](const net::ItemKey& k) { return std::binary_search(removed.begin(), removed.end(), k); };
  net::Table out;
  out.items.reserve(std::max(view.items.size(), table.items.size()));
  std::vector<uint64_t> out_ticks;
  out_ticks.reserve(std::max(view.items.size(), table.items.size()));
  walk(
      view, table,
      [&](size_t v) {
        auto& [key, fields] = item_at(view, v);
        if (is_removed(key) && view_ticks[v] < tick) gone[key] = std::max(gone[key], tick);
        else add(out, out_ticks, key, std::move(fields), view_ticks[v]);
      },
      [&](size_t d) {
        const auto& [key, fields] = item_at(table, d);
        auto g = gone.find(key);
        if (g != gone.end() && g->second >= ticks[d]) return;
        if (g != gone.end()) gone.erase(g);
        add(out, out_ticks, key, fields, ticks[d]);
      },
      [&](size_t v, size_t d) {
        if (ticks[d] > view_ticks[v]) add(out, out_ticks, item_at(table, d).first, item_at(table, d).second, ticks[d]);
        else add(out, out_ticks, item_at(view, v).first, std::move(item_at(view, v).second), view_ticks[v]);
      });
  for (const net::ItemKey& k : removed)
    if (!out.items.contains(k)) gone[k] = std::max(gone[k], tick);
  view = std::move(out);
  view_ticks = std::move(out_ticks);
}

// The same for a few items and removals at `tick`, in place: each looked up in the view.
void fold_items(net::Table& view, std::vector<uint64_t>& view_ticks, Gone& gone, const net::Table& items,
                const std::vector<net::ItemKey>& removed, uint64_t tick) {
  auto index = [&](net::ItemMap::iterator it) { return static_cast<size_t>(it - view.items.begin()); };
  for (const net::ItemKey& key : removed) {
    auto it = view.items.find(key);
    if (it != view.items.end() && view_ticks[index(it)] >= tick) continue;
    if (it != view.items.end()) {
      view_ticks.erase(view_ticks.begin() + static_cast<ptrdiff_t>(index(it)));
      view.items.erase(it);
    }
    gone[key] = std::max(gone[key], tick);
  }
  for (const auto& [key, fields] : items.items) {
    auto it = view.items.find(key);
    if (it != view.items.end()) {
      if (view_ticks[index(it)] < tick) it->second = fields, view_ticks[index(it)] = tick;
      continue;
    }
    auto g = gone.find(key);
    if (g != gone.end() && g->second >= tick) continue;
    if (g != gone.end()) gone.erase(g);
    auto at = view.items.insert_or_assign(key, fields).first;
    view_ticks.insert(view_ticks.begin() + static_cast<ptrdiff_t>(index(at)), tick);
  }
}

// For a snapshot that came after a newer one: each item in its newest state no newer than `tick`, from
// the view or else from the snapshot itself; an item removed since is still there.
TickedState as_of(const ClientSnapshots& s, const TickedState& decoded, uint64_t tick) {
  TickedState out;
  for (const auto& entry : s.view.state) {
    const std::string& name = entry.first;
    const net::Table& view = entry.second;
    const std::vector<uint64_t>& view_ticks = s.view.ticks.at(name);
    static const net::Table none;
    static const std::vector<uint64_t> no_ticks;
    auto dt = decoded.state.find(name);
    const net::Table& table = dt == decoded.state.end() ? none : dt->second;
    const std::vector<uint64_t>& ticks = dt == decoded.state.end() ? no_ticks : decoded.ticks.at(name);
    auto gt = s.gone.find(name);
    net::Table& items = out.state[name];
    std::vector<uint64_t>& item_ticks = out.ticks[name];
    walk(
        view, table,
        [&](size_t v) {
          if (view_ticks[v] <= tick) add(items, item_ticks, item_at(view, v).first, item_at(view, v).second, view_ticks[v]);
        },
        [&](size_t d) {
          const net::ItemKey& key = item_at(table, d).first;
          bool later = gt != s.gone.end() && gt->second.contains(key) && gt->second.at(key) > tick;
          if (later) add(items, item_ticks, key, item_at(table, d).second, ticks[d]);
        },
        [&](size_t v, size_t d) {
          if (view_ticks[v] <= tick) add(items, item_ticks, item_at(view, v).first, item_at(view, v).second, view_ticks[v]);
          else add(items, item_ticks, item_at(table, d).first, item_at(table, d).second, ticks[d]);
        });
  }
  return out;
}

// The states the server can no longer build on go, then the oldest while they cost more than their
// share; the newest stays. A snapshot older than the newest base, or than a state dropped for its
// cost or the count, is not taken from then on, so a removal older than that is no longer needed
// to keep an item from coming back.
void trim_history(ClientSnapshots& s, bool full_before) {
  const auto& entries = s.history.entries();
  size_t stale = 0;
  while (stale + 1 < entries.size() && entries[stale].tick < s.newest_base) ++stale;
  s.history.drop_oldest(stale);
  std::vector<net::StateBytes> bytes;
  bytes.reserve(entries.size());
  for (const DecodedSnapshot& e : entries) bytes.push_back(e.bytes);
  size_t costly = net::states_to_drop(bytes, 1, kHistoryFloorBytes);
  s.history.drop_oldest(costly);
  s.oldest_taken = std::max(s.oldest_taken, s.newest_base);
  if (costly > 0 || full_before) s.oldest_taken = std::max(s.oldest_taken, entries.front().tick);
  for (auto& [name, gone] : s.gone) std::erase_if(gone, [&](const auto& g) { return g.second < s.oldest_taken; });
}

// A part's delta decoded on `on` (the base for the `first` part of a tick, else the tick's state so
// far): for the first part the whole state, for a later one only the items it names, each on its
// state in `on`. Parts name items of their own, so a later part's items are in `on` as the base has
// them.
net::Decoded<net::SnapshotState> decode_part(const DecodedSnapshot* on, bool first, std::span<const uint8_t> delta,
                                             const net::LayoutMap& layouts, net::DeltaKeys& keys) {
  const net::SnapshotState* state = on ? &on->decoded.state : nullptr;
  return first ? net::decode_snapshot(state, delta, layouts, &keys) : net::decode_snapshot_items(state, delta, layouts, &keys);
}

// Writes a later part's items (`items`, as decoded by decode_part) and removals into the tick's state,
// each written item at the tick, and counts what they cost it.
void join_part(DecodedSnapshot& entry, const net::SnapshotState& items, const net::DeltaKeys& keys, uint64_t tick) {
  for (const auto& [name, k] : keys) {
    net::Table& table = entry.decoded.state[name];
    std::vector<uint64_t>& ticks = entry.decoded.ticks[name];
    for (const net::ItemKey& key : k.removed) {
      auto it = table.items.find(key);
      if (it == table.items.end()) continue;
      entry.bytes.full -= std::min(net::item_heap_bytes(key, it->second), entry.bytes.full);
      ticks.erase(ticks.begin() + (it - table.items.begin()));
      table.items.erase(it);
    }
    auto part = items.find(name);
    if (part == items.end()) continue;
    for (const net::ItemKey& key : k.written) {
      auto from = part->second.items.find(key);
      if (from == part->second.items.end()) continue;
      const size_t cost = net::item_heap_bytes(key, from->second);
      auto it = table.items.find(key);
      if (it != table.items.end()) {
        entry.bytes.full -= std::min(net::item_heap_bytes(key, it->second), entry.bytes.full);
        it->second = from->second;
        ticks[static_cast<size_t>(it - table.items.begin())] = tick;
      } else {
        auto at = table.items.insert_or_assign(key, from->second).first;
        ticks.insert(ticks.begin() + (at - table.items.begin()), tick);
      }
      entry.bytes.full += cost;
      entry.bytes.own += cost;
    }
  }
}

}  // namespace

std::optional<TickedState> apply_snapshot(ClientSnapshots& s, const net::wire::Snapshot& m,
                                          const net::LayoutMap& layouts, bool want_state) {
  const uint64_t tick = m.tick;
  if (tick < s.oldest_taken || m.part >= net::kMaxSnapshotParts) return std::nullopt;
  const uint64_t bit = uint64_t{1} << m.part;
  DecodedSnapshot* entry = s.history.get(tick);
  if (entry && (entry->parts & bit)) return std::nullopt;
  // A later part of a tick decodes on the tick's state so far, which holds the base's items of every
  // key it names, so it needs the base no longer: the history may have let it go for its cost once the
  // tick's first part came (at a long round trip the oldest state kept is the one the newest tick is
  // built on).
  const DecodedSnapshot* base = nullptr;
  if (m.base != 0 && !(entry && entry->base == m.base)) {
    base = s.history.get(m.base);
    if (!base || base->parts != m.base_parts) return std::nullopt;
  }
  net::DeltaKeys keys;
  auto decoded = decode_part(entry ? entry : base, !entry, m.delta, layouts, keys);
  if (!decoded) {
    QLOG(Debug, "net", "[net] snapshot {}: {}", tick, decoded.error().text());
    return std::nullopt;
  }
  const bool full = !entry && s.history.entries().size() >= net::kSnapshotHistory;
  if (!entry) {
    TickedState state = ticked(base ? &base->decoded : nullptr, std::move(*decoded), keys, tick);
    // The items unchanged since the base (without one, since the newest state kept before this tick, so
    // a snapshot sent whole keeps no second copy of what the client has) share its copies.
    const DecodedSnapshot* before = base;
    if (!before)
      for (const DecodedSnapshot& e : s.history.entries())
        if (e.tick < tick) before = &e;
    net::StateBytes bytes =
        net::share_unchanged_tables(state.state, before ? &before->decoded.state : nullptr, state.ticks);
    entry = s.history.insert(DecodedSnapshot{tick, std::move(state), bytes, m.base, bit, false});
    if (!entry) return std::nullopt;  // older than every snapshot kept
    for (const auto& [name, table] : entry->decoded.state) {
      auto k = keys.find(name);
      fold(s.view.state[name], s.view.ticks[name], s.gone[name], table, entry->decoded.ticks.at(name),
           k == keys.end() ? std::vector<net::ItemKey>{} : k->second.removed, tick);
    }
  } else {
    // A later part of the tick: its own items and removals, decoded on the tick's state so far, join
    // that state (until the client acknowledged it, or the part was built on another base) and the view.
    if (!entry->acknowledged && entry->base == m.base) {
      join_part(*entry, *decoded, keys, tick);
      entry->parts |= bit;
    }
    for (const auto& [name, k] : keys) {
      auto d = decoded->find(name);
      static const net::Table none;
      fold_items(s.view.state[name], s.view.ticks[name], s.gone[name], d == decoded->end() ? none : d->second,
                 k.removed, tick);
    }
  }
  s.newest = std::max(s.newest, tick);
  s.newest_base = std::max(s.newest_base, m.base);
  std::optional<TickedState> out = want_state ? snapshot_state(s, tick) : TickedState{};
  trim_history(s, full);
  return out;
}

TickedState snapshot_state(const ClientSnapshots& s, uint64_t tick) {
  if (tick >= s.newest) return s.view;
  const DecodedSnapshot* entry = s.history.get(tick);
  return entry ? as_of(s, entry->decoded, tick) : as_of(s, TickedState{}, tick);
}

size_t state_bytes(const ClientSnapshots& s) {
  size_t bytes = 0;
  for (const auto& [name, table] : s.view.state) bytes += table.heap_bytes();
  return bytes;
}

uint64_t acknowledge_snapshot(ClientSnapshots& s, uint64_t tick) {
  DecodedSnapshot* entry = s.history.get(tick);
  if (!entry) return 0;
  entry->acknowledged = true;
  return entry->parts;
}

}  // namespace quarlo::net_plugin
