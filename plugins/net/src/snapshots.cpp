// snapshots.cpp: a peer's snapshot names the items whose state changed since the newest state of them
// the peer acknowledged (from whichever acknowledged snapshot carried it), and the removals it may not
// know of. Over budget, the items the peer is furthest behind on go first: staleness is the wait the
// peer is expected to have had for a state of the item, its newest acknowledged state weighed against
// the states still in flight (an unacknowledged snapshot newer than the base counts as on its way
// until its acknowledgement is overdue; one older than the base, never acknowledged, as lost), each
// of which arrives but for the loss the acknowledgements show; times the nearness to the peer's
// interest circle; items whose present state is already in flight go last. An item left out decodes
// as the base has it, with the base's tick, so the client keeps whatever newer state of it it has:
// leaving an item out never takes a peer back.
//
// A snapshot goes in parts of one packet each, every part against the same base and decodable alone,
// so a lost packet loses only its own items; the acknowledgement names the parts that arrived, and the
// state the server builds on is the base with exactly those parts' changes.
#include "snapshots.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numeric>
#include <set>

#include "quarlo/core/check.h"
#include "quarlo/netcode/channels.h"
#include "registry.h"

namespace quarlo::net_plugin {
namespace {

constexpr size_t kPendingRemovals = 4096;  // removals kept per peer until acknowledged
constexpr size_t kRecentLags = 16;         // snapshots whose acknowledgement lag sets ack_lag
constexpr double kLossWeight = 1.0 / 32;   // of each part in the smoothed loss figure
const net::Table kEmptyTable{};
const net::SnapshotLayout kEmptyLayout{};

template <class Map>
auto find_or_null(Map& map, std::string_view name) -> decltype(&map.begin()->second) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

// The keys hidden from `peer` in `t`, in key order.
std::vector<net::ItemKey> hidden_keys(const net::TableSnapshot& t, uint32_t peer) {
  std::vector<net::ItemKey> out;
  for (const auto& [hidden_peer, keys] : t.hidden)
    if (hidden_peer == peer) out.insert(out.end(), keys.begin(), keys.end());
  if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
  return out;
}

// The tables without the items hidden from `peer`, sharing the tables' records: one walk over each
// table and its hidden keys in key order. A table of the same version as at the peer's previous
// snapshot, with the same keys hidden, is the one the peer saw then, taken from `p.last_state` as it
// is; its name goes into `unchanged`.
net::SnapshotState visible_state(PeerSnapshots& p, const std::vector<net::TableSnapshot>& tables,
                                 std::span<const uint64_t> versions, uint32_t peer,
                                 std::set<std::string, std::less<>>& unchanged) {
  net::SnapshotState state;
  for (size_t i = 0; i < tables.size(); ++i) {
    const net::TableSnapshot& t = tables[i];
    std::vector<net::ItemKey> hidden = hidden_keys(t, peer);
    SeenTable& seen = p.seen[t.name];
    const uint64_t version = i < versions.size() ? versions[i] : 0;
    auto last = p.last_state.find(t.name);
    const bool same = version != 0 && seen.version == version && seen.hidden == hidden && last != p.last_state.end();
    seen.version = version;
    seen.hidden = std::move(hidden);
    if (same) {
      state[t.name] = std::move(last->second);
      unchanged.insert(t.name);
      continue;
    }
    seen.quiet = false;
    net::Table& visible = state[t.name];
    if (seen.hidden.empty()) {
      visible = t.state;
      continue;
    }
    visible.items.reserve(t.state.items.size() - std::min(seen.hidden.size(), t.state.items.size()));
    auto h = seen.hidden.begin();
    for (const auto& [key, fields] : t.state.items) {
      while (h != seen.hidden.end() && *h < key) ++h;
      if (h == seen.hidden.end() || !(*h == key)) visible.items.insert_or_assign(key, fields);  // at the end
    }
  }
  std::erase_if(p.seen, [&](const auto& e) { return !state.contains(e.first); });
  return state;
}

// Brings the records up to `state`: a new, changed or returning item starts a state at `tick`, a
// vanished one a removal; a removal of an item the peer was never sent is forgotten at once. The
// records of `unchanged` tables stand as they are.
void note_changes(PeerSnapshots& p, const net::SnapshotState& state, uint64_t tick,
                  const std::set<std::string, std::less<>>& unchanged) {
  std::set<std::string, std::less<>> names;
  for (const auto& [name, table] : state) names.insert(name);
  for (const auto& [name, recs] : p.items) names.insert(name);
  size_t pending = 0;
  for (const std::string& name : names) {
    if (unchanged.contains(name)) {
      pending += p.seen.at(name).pending;
      continue;
    }
    const net::Table* cur = find_or_null(state, name);
    const net::Table* prev = find_or_null(p.last_state, name);
    FreshnessTable& recs = p.items[name];
    FreshnessTable out;
    out.reserve(std::max(recs.size(), cur ? cur->items.size() : 0));
    size_t table_pending = 0;
    auto vanished = [&](std::pair<net::ItemKey, ItemFreshness>& r) {
      if (r.second.present) r.second = ItemFreshness{tick, r.second.acked, r.second.sent, false, r.second.earlier};
      if (r.second.sent == 0) return;
      ++table_pending;
      out.push_back(std::move(r));
    };
    auto r = recs.begin();
    auto was = prev ? prev->items.begin() : kEmptyTable.items.begin();
    const auto was_end = prev ? prev->items.end() : kEmptyTable.items.end();
    for (const auto& [key, fields] : (cur ? *cur : kEmptyTable).items) {
      for (; r != recs.end() && r->first < key; ++r) vanished(*r);
      ItemFreshness rec;
      bool known = r != recs.end() && r->first == key;
      if (known) rec = (r++)->second;
      while (was != was_end && was->first < key) ++was;
      bool same = was != was_end && was->first == key &&
                  (was->second.shares_entries_with(fields) || was->second == fields);
      if (!known || !rec.present || !same) rec.changed = tick, rec.present = true;
      out.emplace_back(key, rec);
    }
    for (; r != recs.end(); ++r) vanished(*r);
    recs = std::move(out);
    pending += table_pending;
    if (auto seen = p.seen.find(name); seen != p.seen.end()) seen->second.pending = table_pending;
  }
  std::erase_if(p.items, [&](const auto& e) { return e.second.empty() && !state.contains(e.first); });
  if (pending <= kPendingRemovals) return;
  // Past the bound the oldest removals are forgotten (a peer that never acknowledges keeps the items).
  // The counts of unchanged tables may be old (acknowledgements only lower them): the walk counts again.
  std::vector<uint64_t> ages;
  for (const auto& [name, recs] : p.items)
    for (const auto& [key, rec] : recs)
      if (!rec.present) ages.push_back(rec.changed);
  if (ages.size() <= kPendingRemovals) return;
  size_t drop = ages.size() - kPendingRemovals;
  auto cut = ages.begin() + static_cast<ptrdiff_t>(drop);
  std::nth_element(ages.begin(), cut, ages.end());
  uint64_t oldest_kept = *cut;
  for (auto& [name, recs] : p.items) {
    std::erase_if(recs, [&](const auto& e) {
      bool go = drop > 0 && !e.second.present && e.second.changed <= oldest_kept;
      drop -= go ? 1 : 0;
      return go;
    });
    if (auto seen = p.seen.find(name); seen != p.seen.end())
      seen->second.pending = static_cast<size_t>(std::count_if(recs.begin(), recs.end(), [](const auto& e) { return !e.second.present; }));
  }
}

struct Candidate {
  size_t table = 0;  // in the walk's table order
  const net::ItemKey* key = nullptr;
  ItemFreshness* record = nullptr;
  bool own = false;        // the peer predicts it: it goes first, changed or not
  bool in_flight = false;  // its present state is in a snapshot newer than the base
  double priority = 0;
  uint64_t size = 0;
};

// The sorted union of two sorted key lists.
std::vector<net::ItemKey> merged(const std::vector<net::ItemKey>& a, const std::vector<net::ItemKey>& b) {
  std::vector<net::ItemKey> out;
  out.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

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

void PeerSnapshots::note_ack_lag(uint64_t tick) {
  if (acked == 0 || tick <= acked) return;
  recent_lags.push_back(tick - acked);
  if (recent_lags.size() > kRecentLags) recent_lags.pop_front();
  ack_lag = *std::min_element(recent_lags.begin(), recent_lags.end());
}

namespace {

uint64_t every_part(size_t count) {
  return count >= net::kMaxSnapshotParts ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

// The state the peer decoded of `e` when only `parts` arrived: the base with those parts' changes, each
// written item at the snapshot's tick and every other as the base has it. False when the base is gone.
bool settle(const TickLog<SentSnapshot>& history, SentSnapshot& e, uint64_t parts) {
  if (parts != every_part(e.parts.size())) {
    const SentSnapshot* b = e.base != 0 ? history.get(e.base) : nullptr;
    if (e.base != 0 && !b) return false;
    net::SnapshotState state = b ? b->sent->state : net::SnapshotState{};
    for (const auto& [name, table] : e.sent->state) (void)state[name];  // each part names every table
    net::DeltaKeys keys;
    for (size_t k = 0; k < e.parts.size(); ++k) {
      if (!(parts >> k & 1)) continue;
      for (const auto& [name, part] : e.parts[k]) {
        net::Table& table = state[name];
        const net::Table& full = e.sent->state.at(name);
        for (const net::ItemKey& key : part.removed) table.items.erase(key);
        for (const net::ItemKey& key : part.written) table.items.insert_or_assign(key, full.items.at(key));
        net::TableKeys& all = keys[name];
        all.written.insert(all.written.end(), part.written.begin(), part.written.end());
        all.removed.insert(all.removed.end(), part.removed.begin(), part.removed.end());
      }
    }
    for (auto& [name, k] : keys) {
      std::sort(k.written.begin(), k.written.end());
      std::sort(k.removed.begin(), k.removed.end());
    }
    e.sent = std::make_shared<const TickedState>(ticked(b ? b->sent.get() : nullptr, std::move(state), keys, e.tick));
    e.removed.clear();
    for (auto& [name, k] : keys)
      if (!k.removed.empty()) e.removed[name] = std::move(k.removed);
    for (size_t k = 0; k < e.parts.size(); ++k)
      if (!(parts >> k & 1))
        for (const auto& [name, part] : e.parts[k])
          if (!part.removed.empty()) e.removals_lost.insert(name);
  }
  e.arrived = parts;
  e.settled = true;
  return true;
}

}  // namespace

void PeerSnapshots::acknowledge(uint64_t tick, uint64_t parts) {
  SentSnapshot* e = history.get(tick);
  if (!e || e->settled) return;
  parts &= every_part(e->parts.size());
  if (parts == 0 || !settle(history, *e, parts)) return;
  acked = std::max(acked, tick);
  if (!e->counted) {
    for (size_t k = 0; k < e->parts.size(); ++k) loss += ((parts >> k & 1 ? 0.0 : 1.0) - loss) * kLossWeight;
    e->counted = true;
  }
  // The items the parts that arrived wrote now hold their state of the tick; every other item of it
  // holds the base's, which its own acknowledgement counted.
  for (size_t k = 0; k < e->parts.size(); ++k) {
    if (!(parts >> k & 1)) continue;
    for (const auto& [name, part] : e->parts[k]) {
      FreshnessTable* recs = find_or_null(items, name);
      if (!recs) continue;
      for (const net::ItemKey& key : part.written) {
        auto r = std::lower_bound(recs->begin(), recs->end(), key, [](const auto& rec, const net::ItemKey& k2) { return rec.first < k2; });
        if (r != recs->end() && r->first == key) r->second.acked = std::max(r->second.acked, tick);
      }
    }
  }
  for (const auto& entry : e->removed) {
    const std::vector<net::ItemKey>& keys = entry.second;
    FreshnessTable* recs = find_or_null(items, entry.first);
    if (!recs) continue;
    std::erase_if(*recs, [&](const auto& r) {
      return !r.second.present && r.second.changed <= tick && std::binary_search(keys.begin(), keys.end(), r.first);
    });
  }
}

namespace {

uint64_t key_size(const net::ItemKey& key) {
  net::Writer w;
  net::encode_item_key(key, w);
  return w.size();
}

size_t varint_size(uint64_t v) {
  size_t n = 1;
  for (; v >= 0x80; v >>= 7) ++n;
  return n;
}

// The item's delta size against its base item, measured again only when either record changed: an
// item the budget keeps deferring costs its encoding once, not at every snapshot.
uint64_t measured_size(MeasuredSize& m, const net::ItemKey& key, const net::ItemFields& fields,
                       const net::ItemFields* base, const net::SnapshotLayout& layout) {
  bool same = m.bytes != 0 && m.fields.shares_entries_with(fields) &&
              (base ? m.base && m.base->shares_entries_with(*base) : !m.base);
  if (same) return m.bytes;
  m.bytes = net::encoded_item_size(key, fields, base, layout);
  m.fields = fields;
  m.base = base ? std::optional<net::ItemFields>(*base) : std::nullopt;
  return m.bytes;
}

void note_sent(ItemFreshness& rec, uint64_t tick) {
  if (rec.sent != 0 && tick > rec.sent) {
    uint64_t d = tick - rec.sent;
    auto back = [&](uint32_t was) -> uint32_t { return was != 0 && was + d <= UINT32_MAX ? static_cast<uint32_t>(was + d) : 0; };
    rec.earlier = {d <= UINT32_MAX ? static_cast<uint32_t>(d) : 0, back(rec.earlier[0]), back(rec.earlier[1])};
  }
  rec.sent = tick;
}

// How long, in ticks, the peer is expected to have gone without a state of the item. Each state of it
// still on its way (sent after its newest acknowledged one, and not overdue) arrives but for the
// link's loss, and a wait weighs twice as much for each snapshot interval it lasts, so an item the
// peer may well have gone long without goes ahead of one it surely has a little older. Over a link
// that loses nothing this is the age of its newest state acknowledged or on its way.
double expected_staleness(const PeerSnapshots& p, const ItemFreshness& rec, uint64_t tick, double interval) {
  uint64_t sends[4];  // oldest first
  size_t m = 0;
  for (size_t i = rec.earlier.size(); i-- > 0;)
    if (rec.earlier[i] != 0 && rec.earlier[i] < rec.sent) sends[m++] = rec.sent - rec.earlier[i];
  sends[m++] = rec.sent;
  uint64_t flying[4];
  size_t n = 0;
  for (size_t i = 0; i < m; ++i) {
    uint64_t s = sends[i];
    if (s != 0 && s > rec.acked && s > p.acked && s <= tick && (p.ack_lag == 0 || tick - s < p.ack_lag)) flying[n++] = s;
  }
  auto waits = [&](uint64_t from) { return static_cast<double>(tick - std::min(from, tick)) / interval; };
  const double loss = std::clamp(p.loss, 0.0, 1.0);
  struct Term {
    double chance, wait;
  } terms[5];
  size_t count = 0;
  double held = 1;  // the chance that none of the newer states arrived
  for (size_t j = n; j-- > 0;) {
    terms[count++] = {held * (1 - loss), waits(flying[j])};
    held *= loss;
  }
  terms[count++] = {held, waits(rec.acked)};
  double top = 0;
  for (size_t j = 0; j < count; ++j)
    if (terms[j].chance > 0) top = std::max(top, terms[j].wait);
  double sum = 0;
  for (size_t j = 0; j < count; ++j) sum += terms[j].chance * std::exp2(terms[j].wait - top);
  return (top + std::log2(sum)) * interval;
}

// The parts of one snapshot as they fill: whatever goes (removals first, then the items taken, stalest
// first) joins the first part with room for it, or opens the next. A part's size counts its message
// header and the entry of each table it names; tables that are new to the peer are named by every part.
struct PartFill {
  uint64_t room = 0;                     // bytes a part may take
  uint64_t header = 0;                   // a part's message fields and table count
  std::vector<uint64_t> table_bytes;     // per table: its name and counts
  std::vector<char> every;               // per table: named by every part
  std::vector<uint64_t> bytes;           // per part: its size so far
  std::vector<std::vector<char>> named;  // per part, per table

  uint64_t opening() const {
    uint64_t b = header;
    for (size_t t = 0; t < every.size(); ++t) b += every[t] ? table_bytes[t] : 0;
    return b;
  }
  uint64_t entry(size_t part, size_t table) const {
    return every[table] || named[part][table] ? 0 : table_bytes[table];
  }
  // Where `size` bytes of `table` go, and what they add to the snapshot's size there.
  std::pair<size_t, uint64_t> place(size_t table, uint64_t size) const {
    for (size_t k = 0; k < bytes.size(); ++k) {
      uint64_t add = size + entry(k, table);
      if (bytes[k] + add <= room) return {k, add};
    }
    if (bytes.size() < net::kMaxSnapshotParts) return {bytes.size(), opening() + size + (every[table] ? 0 : table_bytes[table])};
    return {bytes.size() - 1, size + entry(bytes.size() - 1, table)};  // no part left: the last grows
  }
  void take(size_t part, size_t table, uint64_t add) {
    if (part == bytes.size()) {
      bytes.push_back(0);
      named.emplace_back(every.size(), 0);
    }
    bytes[part] += add;
    named[part][table] = 1;
  }
};

}  // namespace

std::vector<net::wire::Snapshot> build_peer_snapshot(PeerSnapshots& p, uint32_t peer, uint64_t tick,
                                                     const std::vector<net::TableSnapshot>& tables, double time,
                                                     const net::LayoutMap& layouts, uint32_t bandwidth,
                                                     const std::optional<net::Circle>& circle,
                                                     const PredictedTables& predicted, uint64_t link_room,
                                                     std::span<const uint64_t> versions) {
  std::set<std::string, std::less<>> unchanged;
  net::SnapshotState state = visible_state(p, tables, versions, peer, unchanged);
  const SentSnapshot* base = p.acked != 0 ? p.history.get(p.acked) : nullptr;
  const net::SnapshotState* base_state = base ? &base->sent->state : nullptr;
  p.note_ack_lag(tick);
  note_changes(p, state, tick, unchanged);
  const double interval = p.last_tick != 0 && tick > p.last_tick ? static_cast<double>(tick - p.last_tick) : 1.0;
  p.last_tick = tick;
  // A snapshot still unacknowledged well after acknowledgements come back lost every part.
  for (const SentSnapshot& e : p.history.entries()) {
    if (e.settled || e.counted || p.ack_lag == 0 || tick - e.tick <= 2 * p.ack_lag) continue;
    SentSnapshot* lost = p.history.get(e.tick);
    for (size_t k = 0; k < lost->parts.size(); ++k) p.loss += (1 - p.loss) * kLossWeight;
    lost->counted = true;
  }
  const uint64_t base_tick = base ? p.acked : 0;
  const uint64_t base_parts = base ? base->arrived : 0;
  const int64_t lead = static_cast<int64_t>(p.latest_input - tick);

  std::set<std::string, std::less<>> name_set;
  for (const auto& [name, table] : state) name_set.insert(name);
  for (const auto& [name, recs] : p.items) name_set.insert(name);
  if (base_state)
    for (const auto& [name, table] : *base_state) name_set.insert(name);
  std::vector<std::string> names(name_set.begin(), name_set.end());
  // A quiet table the same since the peer's previous snapshot has no removal and no item to send: the
  // base holds none of its items the state lacks (unless a part that removed some was lost), and the
  // snapshot carries the base's table on. It is not walked. (A predicted table, whose own items go
  // every time, is walked every time.)
  std::vector<char> quiet(names.size());
  for (size_t t = 0; t < names.size(); ++t) {
    auto seen = p.seen.find(names[t]);
    quiet[t] = seen != p.seen.end() && seen->second.quiet && unchanged.contains(names[t]) && base_state &&
               base_state->contains(names[t]) && !base->removals_lost.contains(names[t]) &&
               !predicted.contains(names[t]);
  }

  PartFill fill;
  fill.header = net::encode_wire_message(net::wire::Snapshot{tick, base_tick, base_parts, time, lead,
                                                             net::kMaxSnapshotParts - 1, {}})
                    .size() +
                varint_size(names.size());
  fill.table_bytes.resize(names.size());
  fill.every.resize(names.size());

  // The removals and the changed items, table by table in name order and key order.
  net::DeltaKeys keys;
  std::vector<Candidate> candidates;
  uint64_t used = 0, removal_bytes = 0;
  for (size_t t = 0; t < names.size(); ++t) {
    const std::string& name = names[t];
    const net::Table& cur = state.contains(name) ? state.at(name) : kEmptyTable;
    const net::Table* base_table = base_state ? find_or_null(*base_state, name) : nullptr;
    FreshnessTable* recs = find_or_null(p.items, name);
    fill.table_bytes[t] = varint_size(name.size()) + name.size() + 6;  // two counts of up to 3 bytes
    if (quiet[t]) {
      used += 12;
      fill.every[t] = !base_table;
      continue;
    }
    auto lit = layouts.find(name);
    const net::SnapshotLayout& layout = lit == layouts.end() ? kEmptyLayout : lit->second;
    const std::pair<std::string, std::string>* position = nullptr;
    for (const net::TableSnapshot& ts : tables)
      if (ts.name == name && ts.position) position = &*ts.position;
    const std::string* owner = find_or_null(predicted, name);

    std::vector<net::ItemKey> pending, gone;
    if (recs)
      for (const auto& [key, rec] : *recs)
        if (!rec.present) pending.push_back(key);
    if (base_table)
      for (const auto& [key, fields] : base_table->items)
        if (!cur.items.contains(key)) gone.push_back(key);
    std::vector<net::ItemKey> removed = merged(pending, gone);
    used += 12 + 2 * removed.size();
    // A table the peer's state lacks (all of them without a base) is named by every part, so each
    // part alone brings the table.
    fill.every[t] = !base_table && (state.contains(name) || !removed.empty());
    if (!removed.empty()) {
      for (const net::ItemKey& key : removed) removal_bytes += key_size(key);
      keys[name].removed = std::move(removed);
    }
    if (!recs) continue;

    auto r = recs->begin();
    auto b = base_table ? base_table->items.begin() : kEmptyTable.items.begin();
    const auto b_end = base_table ? base_table->items.end() : kEmptyTable.items.end();
    for (const auto& [key, fields] : cur.items) {
      while (r != recs->end() && r->first < key) ++r;
      QUARLO_CHECK(r != recs->end() && r->first == key, "every item of a peer's state has its record");
      ItemFreshness& rec = r->second;
      while (b != b_end && b->first < key) ++b;
      const bool own = owner && item_owner(*owner, fields) == peer;
      if (!own && rec.acked != 0 && rec.changed <= rec.acked) continue;  // the peer has its present state
      const net::ItemFields* base_fields = b != b_end && b->first == key ? &b->second : nullptr;
      // A state counts as on its way while its snapshot's acknowledgement is not overdue.
      bool flying = rec.sent > p.acked && (p.ack_lag == 0 || tick - rec.sent < p.ack_lag);
      double staleness = std::max(expected_staleness(p, rec, tick, interval), 1.0);
      double weight = (circle && position) ? interest_weight(fields, position->first, position->second, *circle) : 1.0;
      candidates.push_back(Candidate{t, &key, &rec, own, flying && rec.sent >= rec.changed, staleness * weight,
                                     measured_size(rec.measured, key, fields, base_fields, layout)});
    }
  }

  // Over the allowance: the peer's own predicted items first, then the stalest, those already on their
  // way last; the first always goes. The parts after the first add their own headers to the bytes.
  std::vector<size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const Candidate& a = candidates[x];
    const Candidate& c = candidates[y];
    if (a.own != c.own) return a.own;
    if (a.in_flight != c.in_flight) return !a.in_flight;
    return std::strong_order(a.priority, c.priority) == std::strong_ordering::greater;
  });
  const uint64_t allowance =
      std::min(bandwidth != 0 ? p.budget.bytes_for_tick(time, bandwidth) : UINT64_MAX, link_room);
  uint64_t wanted = removal_bytes;
  for (const Candidate& c : candidates) wanted += c.size;
  fill.room = std::max<uint64_t>(netcode::kSliceBytes, std::min(wanted, allowance) / (net::kMaxSnapshotParts - 1) +
                                                            fill.header + 64);
  std::vector<net::DeltaKeys> part_keys;
  auto part_table = [&](size_t part, size_t t) -> net::TableKeys& {
    if (part == part_keys.size()) part_keys.emplace_back();
    return part_keys[part][names[t]];
  };
  for (size_t t = 0; t < names.size(); ++t) {
    auto k = keys.find(names[t]);
    if (k == keys.end()) continue;
    for (const net::ItemKey& key : k->second.removed) {
      auto [part, add] = fill.place(t, key_size(key));
      if (part > 0) used += add - key_size(key);
      fill.take(part, t, add);
      part_table(part, t).removed.push_back(key);
    }
  }
  std::vector<uint32_t> part_of(candidates.size(), UINT32_MAX);  // UINT32_MAX: deferred
  bool taken_any = false;
  for (size_t i : order) {
    const Candidate& c = candidates[i];
    auto [part, add] = fill.place(c.table, c.size);
    uint64_t cost = part == 0 ? c.size : add;
    if (taken_any && used + cost > allowance) continue;
    used += cost;
    taken_any = true;
    fill.take(part, c.table, add);
    part_of[i] = static_cast<uint32_t>(part);
  }
  if (part_keys.size() < fill.bytes.size()) part_keys.resize(fill.bytes.size());
  if (part_keys.empty()) part_keys.emplace_back();

  // Which tables were quiet now: no removal and no item left to send, nor any until they change.
  std::vector<char> busy(names.size());
  for (const Candidate& cand : candidates) busy[cand.table] = 1;
  for (size_t t = 0; t < names.size(); ++t) {
    if (keys.contains(names[t])) busy[t] = 1;
    if (auto seen = p.seen.find(names[t]); seen != p.seen.end()) seen->second.quiet = !busy[t];
  }

  // The state the peer decodes: the chosen items as they are now, the rest as the base has them. When
  // every table is quiet that is the base's own state.
  const bool all_quiet = base && std::all_of(quiet.begin(), quiet.end(), [](char q) { return q != 0; });
  net::SnapshotState sent;
  size_t c = 0;
  for (size_t t = 0; t < names.size() && !all_quiet; ++t) {
    const std::string& name = names[t];
    const net::Table* cur = find_or_null(state, name);
    const net::Table* base_table = base_state ? find_or_null(*base_state, name) : nullptr;
    auto k = keys.find(name);
    if (!cur && !base_table && k == keys.end()) continue;
    net::Table& out = sent[name];
    std::vector<net::ItemKey> written;
    auto b = base_table ? base_table->items.begin() : kEmptyTable.items.begin();
    const auto b_end = base_table ? base_table->items.end() : kEmptyTable.items.end();
    for (const auto& [key, fields] : (cur ? *cur : kEmptyTable).items) {
      while (b != b_end && b->first < key) ++b;
      bool candidate = c < candidates.size() && candidates[c].table == t && *candidates[c].key == key;
      if (candidate && part_of[c] != UINT32_MAX) {
        out.items.insert_or_assign(key, fields);
        written.push_back(key);
        part_keys[part_of[c]][name].written.push_back(key);
        note_sent(*candidates[c].record, tick);
      } else if (b != b_end && b->first == key) {
        out.items.insert_or_assign(key, b->second);
      }
      c += candidate ? 1 : 0;
    }
    if (!written.empty()) keys[name].written = std::move(written);
  }
  for (const auto& [name, k] : keys) {
    FreshnessTable* recs = find_or_null(p.items, name);
    if (!recs) continue;
    for (auto& [key, rec] : *recs)
      if (!rec.present && std::binary_search(k.removed.begin(), k.removed.end(), key)) rec.sent = tick;
  }

  std::vector<net::wire::Snapshot> messages;
  messages.reserve(part_keys.size());
  for (size_t k = 0; k < part_keys.size(); ++k) {
    std::erase_if(part_keys[k], [](const auto& e) { return e.second.written.empty() && e.second.removed.empty(); });
    messages.push_back(net::wire::Snapshot{
        tick, base_tick, base_parts, time, lead, static_cast<uint32_t>(k),
        net::encode_snapshot_keys(base_state, all_quiet ? *base_state : sent, part_keys[k], layouts)});
  }
  SentSnapshot entry;
  entry.tick = tick;
  entry.base = base_tick;
  entry.base_parts = base_parts;
  for (const auto& [name, k] : keys)
    if (!k.removed.empty()) entry.removed[name] = k.removed;
  entry.sent = all_quiet ? base->sent
                         : std::make_shared<const TickedState>(ticked(base ? base->sent.get() : nullptr, std::move(sent), keys, tick));
  entry.parts = std::move(part_keys);
  p.history.insert(std::move(entry));
  p.last_state = std::move(state);
  return messages;
}

}  // namespace quarlo::net_plugin
