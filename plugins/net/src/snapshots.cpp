// snapshots.cpp: the budget ranks changed items by staleness (ticks since last sent) times their
// nearness to the peer's interest circle; the first candidate always goes, the rest while they fit.
// Deferred items go back to their base form in the state recorded as sent, so they still differ from
// the next base and compete again. With acknowledgements late, consecutive snapshots build on different
// bases (interleaved chains); an item its base lacks ranks as never sent (its staleness is the tick
// itself) whatever another chain carried, so each chain takes the missing items first and in the same
// order, and an item a client was shown stays in its later snapshots.
#include "snapshots.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <set>

#include "quarlo/log/log.h"

namespace quarlo::net_plugin {
namespace {

constexpr size_t kLastSentBound = 4096;
const net::Table kEmptyTable{};
const net::SnapshotLayout kEmptyLayout{};

struct Candidate {
  std::string table;
  net::ItemKey key;
  double priority = 0;
  uint64_t size = 0;
};

}  // namespace

uint64_t SnapshotBudget::bytes_for_tick(double time, uint32_t bandwidth) {
  double dt = started ? std::clamp(time - last_time, 0.0, 0.25) : 0.05;
  if (std::isnan(dt)) dt = 0;
  started = true;
  last_time = time;
  double product = static_cast<double>(bandwidth) * dt;
  uint64_t bytes = product > 0 ? static_cast<uint64_t>(product) : 0;
  return bytes < 16 ? 0 : bytes - 16;
}

double interest_weight(const net::ItemFields& fields, std::string_view x_name, std::string_view y_name,
                       const net::Circle& circle) {
  auto x = net::NetValue::as_number(fields.find(x_name));
  auto y = net::NetValue::as_number(fields.find(y_name));
  if (!x || !y) return 1.0;
  double d = std::hypot(*x - circle.x, *y - circle.y);
  double r = circle.radius >= 1.0 ? circle.radius : 1.0;  // NaN counts as 1 too
  return 1.0 / (1.0 + d / r);
}

net::SnapshotState fit_snapshot_budget(PeerSnapshots& snapshots, const net::SnapshotState& state,
                                       const net::SnapshotState* base, const std::vector<net::TableSnapshot>& tables,
                                       const std::optional<net::Circle>& circle, const net::LayoutMap& layouts,
                                       uint64_t budget, uint64_t tick) {
  SnapshotBudget& b = snapshots.budget;
  uint64_t used = 0;
  std::vector<Candidate> candidates;
  for (const auto& [name, table] : state) {
    const net::Table* base_table = &kEmptyTable;
    if (base) {
      auto it = base->find(name);
      if (it != base->end()) base_table = &it->second;
    }
    auto lit = layouts.find(name);
    const net::SnapshotLayout& layout = lit == layouts.end() ? kEmptyLayout : lit->second;
    const std::pair<std::string, std::string>* position = nullptr;
    for (const net::TableSnapshot& t : tables)
      if (t.name == name && t.position) position = &*t.position;
    size_t removed = 0;
    for (const auto& [key, fields] : base_table->items)
      if (!table.items.contains(key)) ++removed;
    used += 12 + 2 * removed;
    for (const auto& [key, fields] : table.items) {
      auto bit = base_table->items.find(key);
      const net::ItemFields* base_fields = bit == base_table->items.end() ? nullptr : &bit->second;
      if (base_fields && *base_fields == fields) continue;
      // An item the acknowledged base lacks counts as never sent, whatever a later snapshot carried:
      // that snapshot may be one the base does not lead to, or lost.
      uint64_t recorded = 0;
      auto rit = base_fields ? b.last_sent.find({name, key}) : b.last_sent.end();
      if (rit != b.last_sent.end()) recorded = rit->second;
      uint64_t staleness = recorded > tick ? 0 : tick - recorded;
      staleness = std::max<uint64_t>(staleness, 1);
      double weight = (circle && position) ? interest_weight(fields, position->first, position->second, *circle) : 1.0;
      candidates.push_back(Candidate{name, key, static_cast<double>(staleness) * weight,
                                     net::encoded_item_size(key, fields, base_fields, layout)});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    return std::strong_order(x.priority, y.priority) == std::strong_ordering::greater;
  });
  std::set<std::pair<std::string, net::ItemKey>> deferred;
  bool taken_any = false;
  for (const Candidate& c : candidates) {
    if (taken_any && used + c.size > budget) {
      deferred.insert({c.table, c.key});
      continue;
    }
    used += c.size;
    taken_any = true;
    b.last_sent[{c.table, c.key}] = tick;
  }
  net::SnapshotState out = state;
  for (const auto& [table, key] : deferred) {
    net::Table& t = out[table];
    const net::ItemFields* base_fields = nullptr;
    if (base) {
      auto it = base->find(table);
      if (it != base->end()) {
        auto iit = it->second.items.find(key);
        if (iit != it->second.items.end()) base_fields = &iit->second;
      }
    }
    if (base_fields) t.items[key] = *base_fields;
    else t.items.erase(key);
  }
  if (b.last_sent.size() > kLastSentBound) {
    std::erase_if(b.last_sent, [&](const auto& e) {
      auto it = out.find(e.first.first);
      return it == out.end() || !it->second.items.contains(e.first.second);
    });
  }
  return out;
}

net::wire::Snapshot build_peer_snapshot(PeerSnapshots& snapshots, uint32_t peer, uint64_t tick,
                                        const std::vector<net::TableSnapshot>& tables, double time,
                                        const net::LayoutMap& layouts, uint32_t bandwidth,
                                        const std::optional<net::Circle>& circle) {
  net::SnapshotState state;
  for (const net::TableSnapshot& t : tables) {
    net::Table visible = t.state;
    for (const auto& [hidden_peer, keys] : t.hidden)
      if (hidden_peer == peer)
        for (const net::ItemKey& k : keys) visible.items.erase(k);
    state[t.name] = std::move(visible);
  }
  const net::SnapshotState* base = snapshots.acked != 0 ? snapshots.history.get(snapshots.acked) : nullptr;
  std::vector<uint8_t> delta = net::encode_snapshot(base, state, layouts);
  if (bandwidth != 0) {
    uint64_t budget = snapshots.budget.bytes_for_tick(time, bandwidth);
    if (budget < delta.size()) {
      state = fit_snapshot_budget(snapshots, state, base, tables, circle, layouts, budget, tick);
      delta = net::encode_snapshot(base, state, layouts);
    } else {
      snapshots.budget.forget();
    }
  }
  uint64_t base_tick = base ? snapshots.acked : 0;
  snapshots.history.insert(tick, std::move(state));
  int64_t lead = static_cast<int64_t>(snapshots.latest_input - tick);
  return net::wire::Snapshot{tick, base_tick, time, lead, std::move(delta)};
}

std::optional<net::SnapshotState> apply_snapshot(ClientSnapshots& snapshots, uint64_t tick, uint64_t base_tick,
                                                 std::span<const uint8_t> delta, const net::LayoutMap& layouts) {
  const net::SnapshotState* base = nullptr;
  if (base_tick != 0) {
    base = snapshots.history.get(base_tick);
    if (!base) return std::nullopt;
  }
  auto decoded = net::decode_snapshot(base, delta, layouts);
  if (!decoded) {
    QLOG(Debug, "net", "[net] snapshot {}: {}", tick, decoded.error().text());
    return std::nullopt;
  }
  snapshots.history.insert(tick, *decoded);
  snapshots.newest = std::max(snapshots.newest, tick);
  return std::move(*decoded);
}

}  // namespace quarlo::net_plugin
