// net_predict.cpp: the arithmetic of client prediction: the input command, the match against the
// server, and the correction offsets.
//
// Offsets are kept per (table, item key) as a record of field offsets: a number, or a record of numbers
// for a nested record field. They only ever hold what combines, so applying one to a value that no
// longer combines leaves the value as it is.
#include "ns/net/net_predict.h"

#include <cmath>

#include "quarlo/net/interp.h"

namespace quarlo::script {
namespace {

// Gives null for a missing key; the pointer goes into `table` itself, so it holds only while that
// item stays in place.
const net::ItemFields* find_item(const net::Table& table, const net::ItemKey& key) {
  auto it = table.items.find(key);
  return it == table.items.end() ? nullptr : &it->second;
}

// Equal sizes plus every server field found in the prediction prove that both hold the same
// fields, so an extra predicted field fails without a second loop.
bool items_match(const NetSession& session, const std::string& table, const net::ItemFields& server,
                 const net::ItemFields& predicted) {
  if (server.size() != predicted.size()) return false;
  for (const net::NetEntry& f : server) {
    const net::NetValue* mine = predicted.find(f.key);
    if (mine == nullptr) return false;
    // Equality is tested first so that equal values match even when they have no distance between
    // them.
    if (*mine == f.value) continue;
    std::optional<double> d = net::value_distance(f.value, *mine);
    // Written as a negated <= so that a NaN distance counts as a mismatch; `d > tolerance` would
    // let it through.
    if (!d || !(*d <= match_tolerance(session, table, f.key))) return false;
  }
  return true;
}

// The fields a correction is measured on: those the lerp rule names, else every field of the item.
bool is_smoothing_field(const ReplicatedTable& table, std::string_view field) {
  // An Off rule also measures every field; a Fields rule with an empty list measures none.
  if (table.lerp.kind != LerpRule::Kind::Fields) return true;
  for (const std::string& name : table.lerp.fields) {
    if (name == field) return true;
  }
  return false;
}

}  // namespace

net::command::Input input_command(const ClientState& client, uint64_t tick) {
  net::command::Input out;
  out.tick = tick;
  // `back <= tick` keeps the unsigned subtraction from wrapping near the start: tick 2 looks up 2,
  // 1 and 0, then stops.
  for (uint64_t back = 0; back < 5 && back <= tick; ++back) {
    auto it = client.input_history.find(tick - back);
    if (it == client.input_history.end()) break;
    out.inputs.push_back(it->second.is_nil() ? net::NetValue(net::NetMap{}) : it->second);
  }
  return out;
}

// Recurses through nested records. Two records always give a record, possibly an empty one, while
// a number against a record gives none: {x=3, name="a"} minus {x=1, name="b"} is {x=2}.
std::optional<net::NetValue> combine_values(const net::NetValue& a, const net::NetValue& b,
                                            const std::function<double(double, double)>& op) {
  auto x = net::NetValue::as_number(&a), y = net::NetValue::as_number(&b);
  if (x && y) return net::NetValue(op(*x, *y));
  const net::NetMap *ma = a.as_map(), *mb = b.as_map();
  if (!ma || !mb) return std::nullopt;
  net::NetMap out;
  for (const net::NetEntry& e : *ma) {
    const net::NetValue* other = mb->find(e.key);
    if (other == nullptr) continue;
    if (auto c = combine_values(e.value, *other, op)) out.set(e.key, std::move(*c));
  }
  return net::NetValue(std::move(out));
}

std::optional<net::NetValue> add_values(const net::NetValue& a, const net::NetValue& b) {
  return combine_values(a, b, [](double x, double y) { return x + y; });
}

std::optional<net::NetValue> subtract_values(const net::NetValue& a, const net::NetValue& b) {
  return combine_values(a, b, [](double x, double y) { return x - y; });
}

// Unlike combine_values this drops nothing: a field that is neither number nor record is copied
// through.
net::NetValue scale_value(const net::NetValue& value, double factor) {
  if (auto x = net::NetValue::as_number(&value)) return net::NetValue(*x * factor);
  if (const net::NetMap* m = value.as_map()) {
    net::NetMap out;
    out.reserve(m->size());
    for (const net::NetEntry& e : *m) out.set(e.key, scale_value(e.value, factor));
    return net::NetValue(std::move(out));
  }
  return value;
}

// The lookup uses the top-level field name, and each failed lookup falls back to the exact
// tolerance. With a step of 0.5 the result is 0.505, so values one whole step apart still match
// despite float rounding.
double match_tolerance(const NetSession& session, const std::string& table, const std::string& field) {
  constexpr double kExact = 1e-9;
  auto t = session.tables.find(table);
  if (t == session.tables.end() || t->second.schema.empty()) return kExact;
  const net::Schema* schema = session.schemas.get(t->second.schema);
  if (schema == nullptr) return kExact;
  auto f = schema->fields.find(field);
  if (f == schema->fields.end() || f->second.kind != net::FieldType::Kind::Num) return kExact;
  return 1.01 * f->second.step;
}

// Walks the server's tables only, so a table found just in the prediction is not compared.
// server_own_items enters each predicted table even when it is empty, which lets the size check
// catch an item the server no longer has.
bool prediction_matches(const NetSession& session, const PredictionState* then, const PredictionState& server) {
  if (then == nullptr) return false;
  for (const auto& [name, items] : server) {
    auto mine = then->find(name);
    if (mine == then->end()) {
      if (!items.items.empty()) return false;
      continue;
    }
    if (mine->second.items.size() != items.items.size()) return false;
    for (const auto& [key, fields] : items.items) {
      const net::ItemFields* predicted = find_item(mine->second, key);
      if (predicted == nullptr || !items_match(session, name, fields, *predicted)) return false;
    }
  }
  return true;
}

// The size of a move is the root of the summed squares of its field distances: x off by 3 and y by
// 4 give 5. Items present in only one of the two states are skipped, and tables without smoothing
// still count towards the result.
double smooth_corrections(NetSession& session, const PredictionState& before, const PredictionState& after) {
  double result = 0;
  for (const auto& [name, items] : after) {
    auto declared = session.tables.find(name);
    auto shown = before.find(name);
    if (declared == session.tables.end() || shown == before.end()) continue;
    const ReplicatedTable& table = declared->second;
    for (const auto& [key, fields] : items.items) {
      const net::ItemFields* was = find_item(shown->second, key);
      if (was == nullptr) continue;
      double total = 0;
      net::ItemFields offsets;
      for (const net::NetEntry& f : fields) {
        if (!is_smoothing_field(table, f.key)) continue;
        const net::NetValue* old = was->find(f.key);
        if (old == nullptr) continue;
        std::optional<double> d = net::value_distance(*old, f.value);
        if (!d) continue;
        total += *d * *d;
        if (*d > 0) {
          // Old minus new, so adding the offset to the corrected value gives back the shown one:
          // shown 10, corrected 7, offset 3.
          if (auto off = subtract_values(*old, f.value)) offsets.set(f.key, std::move(*off));
        }
      }
      result = std::max(result, std::sqrt(total));
      // Must come before the lookup below, whose operator[] would create an empty offset record
      // for the item.
      if (table.smooth <= 0 || offsets.empty()) continue;
      net::ItemFields& kept = session.client.correction_offsets[{name, key}];
      for (net::NetEntry& off : offsets) {
        net::NetValue* existing = kept.find(off.key);
        // An offset still left from an earlier correction is added to, so 1 left plus 3 new gives
        // 4. If the two don't combine, for instance a number against a record, the new offset
        // replaces the old.
        std::optional<net::NetValue> sum = existing ? add_values(*existing, off.value) : std::nullopt;
        kept.set(off.key, sum ? std::move(*sum) : std::move(off.value));
      }
    }
  }
  return result;
}

PredictionState server_own_items(const NetSession& session, const ClientSnapshot& snapshot,
                                 const PredictionState* then) {
  PredictionState out;
  for (const auto& [name, table] : session.tables) {
    if (!table.snapshot || !table.predict) continue;
    // Created before the snapshot is searched, so a table it lacks still appears with an empty
    // set.
    net::Table& own = out[name];
    auto carried = snapshot.tables.find(name);
    if (carried == snapshot.tables.end()) continue;
    const net::Table* predicted = nullptr;
    if (then) {
      auto it = then->find(name);
      if (it != then->end()) predicted = &it->second;
    }
    size_t index = 0;
    for (const auto& [key, fields] : carried->second.items) {
      // tick_of takes the item's position in the table, so the index has to advance for other
      // peers' items too, before the skip below. In a snapshot of tick 120, an item last refreshed
      // at 117 is held.
      bool held = snapshot.tick_of(name, index++) != snapshot.tick;
      if (!is_predicted_item(table, fields, session.me)) continue;
      // A held item takes its predicted fields and so cannot cause a mismatch by itself; without a
      // prediction for it, the older server fields stand.
      const net::ItemFields* mine = held && predicted ? find_item(*predicted, key) : nullptr;
      own.items.emplace(key, mine ? *mine : fields);
    }
  }
  return out;
}

}  // namespace quarlo::script
