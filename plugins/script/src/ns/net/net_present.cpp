// net_present.cpp: sampling the snapshot buffer at the display tick and blending out corrections.
//
// The game's tables are the display: each frame the presented items are diffed against what the
// table holds and only the difference is written, so a still scene reads each table once and writes
// nothing. Reconciliation restores the pure prediction before the game reads its tables again.
#include "ns/net/net_present.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "ns/net/net_events.h"
#include "ns/net/net_jumps.h"
#include "ns/net/net_tables.h"
#include "quarlo/core/check.h"
#include "quarlo/net/interp.h"

namespace quarlo::script {
namespace {

// The predicted value with its offset applied where the two combine.
net::ItemFields with_offsets(const net::ItemFields& predicted, const net::ItemFields* offsets) {
  if (offsets == nullptr) return predicted;
  net::ItemFields out = predicted;
  for (const net::NetEntry& off : *offsets) {
    // An offset whose field the prediction lacks is skipped, so blending changes existing fields
    // and adds none to the item.
    net::NetValue* value = out.find(off.key);
    if (value == nullptr) continue;
    // When the two values cannot be summed, the predicted value stands as it is.
    if (auto sum = add_values(*value, off.value)) *value = std::move(*sum);
  }
  return out;
}

}  // namespace

// The table is built in two layers. The snapshots give a base for every item, then this client's
// own items are taken out and replaced by the prediction with its offsets added.
net::Table presented_items(const NetSession& session, const std::string& name, const ReplicatedTable& table, double d,
                           const PredictionState* predicted, std::set<net::ItemKey>& jumped) {
  const ClientState& client = session.client;
  net::Table out;
  if (table.lerp.kind == LerpRule::Kind::Off) {
    if (!client.buffer.empty()) {
      const auto& newest = client.buffer.back().tables;
      if (auto it = newest.find(name); it != newest.end()) out = it->second;
    }
  } else {
    // A snapshot without this table joins the series as an empty table, so its tick still counts
    // in the sampling. The series holds pointers, which is why the empty table is static and the
    // rest point into the buffer.
    static const net::Table none;
    std::vector<net::ReceivedEntry> series;
    series.reserve(client.buffer.size());
    for (const ClientSnapshot& snap : client.buffer) {
      QUARLO_CHECK(series.empty() || series.back().tick < snap.tick, "the snapshot buffer keeps ticks ascending");
      auto it = snap.tables.find(name);
      auto held = snap.ticks.find(name);
      series.push_back({snap.tick, it == snap.tables.end() ? &none : &it->second,
                        held == snap.ticks.end() ? nullptr : &held->second});
    }
    net::LerpOptions options{lerp_fields_of(table.lerp), table.snap, client.snapshot_interval_ticks()};
    out = net::interpolate_received(series, options, jumped, d);
  }
  // Failing one of these conditions leaves the sampled table as the result, own items included.
  if (!table.predict || !client.tick_seeded || predicted == nullptr) return out;
  auto mine = predicted->find(name);
  if (mine == predicted->end()) return out;
  // The sampled own items go first, because an item the prediction has already removed would
  // otherwise stay visible from an older snapshot.
  erase_if(out.items, [&](const auto& item) { return is_predicted_item(table, item.second, session.me); });
  for (const auto& [key, fields] : mine->second.items) {
    auto off = client.correction_offsets.find({name, key});
    // The prediction also wins over a sampled item left under the same key, for instance one whose
    // sampled owner is someone else.
    out.items.insert_or_assign(key, with_offsets(fields, off == client.correction_offsets.end() ? nullptr : &off->second));
  }
  return out;
}

void decay_corrections(NetSession& session, double dt) {
  auto& offsets = session.client.correction_offsets;
  for (auto it = offsets.begin(); it != offsets.end();) {
    auto declared = session.tables.find(it->first.first);
    double smooth = declared == session.tables.end() ? 0 : declared->second.smooth;
    if (smooth <= 0) {
      it = offsets.erase(it);
      continue;
    }
    // With smooth = 0.3 and dt = 0.1 the factor is exp(-1), about 0.37; after 0.3 in total about
    // 5% of the offset is left. Factors multiply, so the blend does not depend on how the time is
    // split into frames.
    double factor = std::exp(-3 * dt / smooth);
    net::ItemFields& fields = it->second;
    for (auto f = fields.begin(); f != fields.end(); ++f) f->value = scale_value(f->value, factor);
    // The keys are collected first and erased afterwards, so the loop does not change the
    // container it walks.
    std::vector<std::string> gone;
    for (const net::NetEntry& f : fields) {
      // The distance from a value to itself scaled by 0 is its size. The negated comparison drops
      // a NaN size too, and a value without a distance goes as well.
      std::optional<double> size = net::value_distance(f.value, scale_value(f.value, 0));
      if (!size || !(*size > 0.001)) gone.push_back(f.key);
    }
    for (const std::string& key : gone) fields.erase(key);
    it = fields.empty() ? offsets.erase(it) : std::next(it);
  }
}

// Works in two phases. Copies of the bindings and sampled items are made under one write borrow;
// that borrow ends before Lua is read or written, since the loop below borrows the cell again.
Result<void, ScriptError> present_interpolated(lua_State* L, SessionCell& cell, double now, double frame_dt,
                                               double step) {
  struct Shown {
    std::string name;
    ReplicatedTable binding;
    net::Table items;
  };
  std::vector<Shown> shown;
  {
    auto s = cell.write();
    if (s->client.buffer.empty()) return {};
    double d = display_tick(*s, now, step);
    const PredictionState* predicted = nullptr;
    // A prediction of another tick is not used; without one for the current tick the pointer stays
    // null and own items come from the snapshots.
    if (auto it = s->client.predicted_history.find(s->tick); it != s->client.predicted_history.end()) {
      predicted = &it->second;
    }
    for (const auto& [name, table] : s->tables) {
      if (!table.snapshot) continue;
      std::set<net::ItemKey> jumped;
      net::Table items = presented_items(*s, name, table, d, predicted, jumped);
      // Must run before the items are moved into the list below.
      if (table.lerp.kind != LerpRule::Kind::Off) track_jumps(s->client, name, table, items, jumped, s->me);
      shown.push_back({name, table, std::move(items)});
    }
  }
  std::optional<CollectorPause> pause;  // once for every table: no finaliser may change one under its raw read
  if (!shown.empty()) pause.emplace(L);
  for (const Shown& t : shown) {
    TableRead current = read_table_items(L, t.binding, t.name, &t.items);
    if (!current) continue;  // not presented this frame; the senders report such tables
    // The ops lead from what the game holds to what should be shown, so changes the game made to a
    // presented table are overwritten too.
    std::vector<net::PatchOp> ops = net::Table::diff(*current, t.items);
    if (ops.empty()) continue;
    cell.write()->client.table_writes += 1;
    auto written = write_patch_to_lua(L, t.binding.table_ref, t.binding.key, ops);
    // A failed write ends the frame here: tables handled earlier keep their new contents, and the
    // offsets are not decayed.
    if (!written) return written;
  }
  // Decaying comes last, so this frame showed the offsets at the size they had before the step.
  decay_corrections(*cell.write(), frame_dt);
  return {};
}

}  // namespace quarlo::script
