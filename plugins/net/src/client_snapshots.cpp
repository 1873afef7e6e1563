// client_snapshots.cpp: each decoded snapshot is folded into the view item by item, in one walk over
// the view's items and the snapshot's, both in key order; states compare by their ticks, so the view
// comes out the same whatever order the snapshots arrive in.
#include "client_snapshots.h"

#include <algorithm>

#include "quarlo/log/log.h"

namespace quarlo::net_plugin {
namespace {

using Gone = std::map<net::ItemKey, uint64_t>;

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
  auto v = view.items.begin();
  auto d = table.items.begin();
  size_t vi = 0, di = 0;
  while (v != view.items.end() || d != table.items.end()) {
    bool view_first = d == table.items.end() || (v != view.items.end() && v->first < d->first);
    bool table_first = v == view.items.end() || (d != table.items.end() && d->first < v->first);
    if (view_first) {
      if (is_removed(v->first) && view_ticks[vi] < tick) gone[v->first] = std::max(gone[v->first], tick);
      else add(out, out_ticks, v->first, std::move(v->second), view_ticks[vi]);
      ++v, ++vi;
    } else if (table_first) {
      auto g = gone.find(d->first);
      if (g == gone.end() || g->second < ticks[di]) {
        if (g != gone.end()) gone.erase(g);
        add(out, out_ticks, d->first, d->second, ticks[di]);
      }
      ++d, ++di;
    } else {
      if (ticks[di] > view_ticks[vi]) add(out, out_ticks, d->first, d->second, ticks[di]);
      else add(out, out_ticks, v->first, std::move(v->second), view_ticks[vi]);
      ++v, ++vi, ++d, ++di;
    }
  }
  for (const net::ItemKey& k : removed)
    if (!out.items.contains(k)) gone[k] = std::max(gone[k], tick);
  view = std::move(out);
  view_ticks = std::move(out_ticks);
}

// For a snapshot that came after a newer one: each item in its newest state no newer than `tick`, from
// the view or else from the snapshot itself; an item removed since is still there.
TickedState as_of(const ClientSnapshots& s, const TickedState& decoded, uint64_t tick) {
  TickedState out;
  for (const auto& [name, view] : s.view.state) {
    const std::vector<uint64_t>& view_ticks = s.view.ticks.at(name);
    static const net::Table none;
    static const std::vector<uint64_t> no_ticks;
    auto dt = decoded.state.find(name);
    const net::Table& table = dt == decoded.state.end() ? none : dt->second;
    const std::vector<uint64_t>& ticks = dt == decoded.state.end() ? no_ticks : decoded.ticks.at(name);
    auto gt = s.gone.find(name);
    net::Table& items = out.state[name];
    std::vector<uint64_t>& item_ticks = out.ticks[name];
    auto v = view.items.begin();
    auto d = table.items.begin();
    size_t vi = 0, di = 0;
    while (v != view.items.end() || d != table.items.end()) {
      bool view_first = d == table.items.end() || (v != view.items.end() && v->first < d->first);
      bool table_first = v == view.items.end() || (d != table.items.end() && d->first < v->first);
      if (view_first) {
        if (view_ticks[vi] <= tick) add(items, item_ticks, v->first, v->second, view_ticks[vi]);
        ++v, ++vi;
      } else if (table_first) {
        bool later = gt != s.gone.end() && gt->second.contains(d->first) && gt->second.at(d->first) > tick;
        if (later) add(items, item_ticks, d->first, d->second, ticks[di]);
        ++d, ++di;
      } else {
        if (view_ticks[vi] <= tick) add(items, item_ticks, v->first, v->second, view_ticks[vi]);
        else add(items, item_ticks, d->first, d->second, ticks[di]);
        ++v, ++vi, ++d, ++di;
      }
    }
  }
  return out;
}

}  // namespace

std::optional<TickedState> apply_snapshot(ClientSnapshots& s, uint64_t tick, uint64_t base_tick,
                                          std::span<const uint8_t> delta, const net::LayoutMap& layouts) {
  const DecodedSnapshot* base = nullptr;
  if (base_tick != 0) {
    base = s.history.get(base_tick);
    if (!base) return std::nullopt;
  }
  net::DeltaKeys keys;
  auto decoded = net::decode_snapshot(base ? &base->decoded.state : nullptr, delta, layouts, &keys);
  if (!decoded) {
    QLOG(Debug, "net", "[net] snapshot {}: {}", tick, decoded.error().text());
    return std::nullopt;
  }
  TickedState state = ticked(base ? &base->decoded : nullptr, std::move(*decoded), keys, tick);
  const DecodedSnapshot* kept = s.history.insert(DecodedSnapshot{tick, state});
  if (!kept) return std::nullopt;  // older than every snapshot kept
  bool late = tick < s.newest;
  s.newest = std::max(s.newest, tick);
  for (const auto& [name, table] : kept->decoded.state) {
    auto k = keys.find(name);
    fold(s.view.state[name], s.view.ticks[name], s.gone[name], table, kept->decoded.ticks.at(name),
         k == keys.end() ? std::vector<net::ItemKey>{} : k->second.removed, tick);
  }
  // A removal older than every snapshot kept can no longer meet an older state of its item.
  uint64_t oldest = s.history.entries().front().tick;
  for (auto& [name, gone] : s.gone) std::erase_if(gone, [&](const auto& g) { return g.second < oldest; });
  if (late) return as_of(s, kept->decoded, tick);
  return s.view;
}

}  // namespace quarlo::net_plugin
