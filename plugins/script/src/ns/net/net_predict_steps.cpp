// net_predict_steps.cpp: the client's predict, replay and reconcile steps, which call Game.predict and
// Game.reconcile and move items between the session and the game's tables.
//
// Order of writes into the game's tables within one client step: the pure prediction of the current
// tick is restored, then (on a mismatch) the server's items are written and the later ticks replayed;
// presentation writes last. No session borrow is held while Lua runs.
//
// The raw reads and writes of the game's tables run with the collector paused, so no finaliser of game
// code can change a table under them. Each step pauses it once for all its ticks, game code included:
// resuming the collector starts a collection step, and one per read made a replay ten times slower.
#include <lua.hpp>

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ns/net/net_predict.h"
#include "ns/net/net_callers.h"
#include "ns/net/net_tables.h"
#include "ns/net/net_values.h"

namespace quarlo::script {
namespace {

// Pushes the net.Snapshot record {tick, tables = {name = items...}}.
void push_snapshot_record(lua_State* L, uint64_t tick, const PredictionState& tables) {
  lua_createtable(L, 0, 2);
  lua_pushinteger(L, static_cast<lua_Integer>(tick));
  lua_setfield(L, -2, "tick");
  lua_createtable(L, 0, static_cast<int>(tables.size()));
  for (const auto& [name, items] : tables) {
    items_to_lua_list(L, items);
    lua_setfield(L, -2, name.c_str());
  }
  lua_setfield(L, -2, "tables");
}

// Game.predict(step, input); a nil input stays nil.
Result<void, ScriptError> call_predict(lua_State* L, int game_ref, double step, const net::NetValue& input) {
  if (input.is_nil()) lua_pushnil(L);
  else net_value_to_lua(L, input);
  return call_game_predict(L, game_ref, step);
}

// The snapshot tables that predict, with copies of their bindings.
std::vector<std::pair<std::string, ReplicatedTable>> predicted_tables(const NetSession& s) {
  std::vector<std::pair<std::string, ReplicatedTable>> out;
  for (const auto& [name, table] : s.tables) {
    if (table.snapshot && table.predict) out.emplace_back(name, table);
  }
  return out;
}

// Records what the game's tables hold after `tick`.
void record_prediction(lua_State* L, SessionCell& cell, uint64_t tick) {
  PredictionState own = own_predicted_items(L, cell);
  auto s = cell.write();
  s->client.predicted_history[tick] = std::move(own);
}

}  // namespace

void items_to_lua_list(lua_State* L, const net::Table& items) {
  lua_createtable(L, static_cast<int>(items.items.size()), 0);
  lua_Integer i = 0;
  for (const auto& [key, fields] : items.items) {
    net_value_to_lua(L, net::NetValue(fields));
    lua_rawseti(L, -2, ++i);
  }
}

PredictionState own_predicted_items(lua_State* L, SessionCell& cell) {
  std::vector<std::pair<std::string, ReplicatedTable>> tables;
  uint32_t me = 0;
  {
    auto s = cell.read();
    tables = predicted_tables(*s);
    me = s->me;
  }
  PredictionState out;
  for (const auto& [name, table] : tables) {
    net::Table& own = out[name];
    TableRead items = read_table_items(L, table, name);
    if (!items) continue;
    for (auto& [key, fields] : items->items) {
      if (is_predicted_item(table, fields, me)) own.items.emplace(key, std::move(fields));
    }
  }
  return out;
}

Result<void, ScriptError> write_items_to_tables(lua_State* L, SessionCell& cell, const PredictionState& state) {
  for (const auto& [name, items] : state) {
    std::optional<ReplicatedTable> table;
    {
      auto s = cell.read();
      if (auto it = s->tables.find(name); it != s->tables.end()) table = it->second;
    }
    if (!table || items.items.empty()) continue;
    // Only the fields that differ from what the table holds are written, so restoring an unchanged
    // prediction writes nothing.
    std::vector<net::PatchOp> ops;
    TableRead current = read_table_items(L, *table, name);
    for (const auto& [key, fields] : items.items) {
      const net::ItemFields* now = nullptr;
      if (current) {
        if (auto it = current->items.find(key); it != current->items.end()) now = &it->second;
      }
      net::FieldPairs changed;
      for (const net::NetEntry& f : fields) {
        const net::NetValue* was = now ? now->find(f.key) : nullptr;
        if (was == nullptr || !(*was == f.value)) changed.push_back(f);
      }
      if (!changed.empty() || now == nullptr) ops.push_back(net::PatchOp::upsert(key, std::move(changed)));
    }
    if (ops.empty()) continue;
    auto written = write_patch_to_lua(L, table->table_ref, table->key, ops);
    if (!written) return written;
  }
  return {};
}

Result<void, ScriptError> predict_tick(lua_State* L, int game_ref, SessionCell& cell, uint32_t steps, double step) {
  if (steps == 0 || !cell.read()->client.tick_seeded) return {};
  CollectorPause pause(L);
  for (uint32_t i = 0; i < steps; ++i) {
    net::NetValue input;
    uint64_t tick = 0;
    {
      auto s = cell.write();
      tick = ++s->tick;
      if (s->input) input = *s->input;
      s->client.input_history[tick] = input;
    }
    auto predicted = call_predict(L, game_ref, step, input);
    if (!predicted) return predicted;
    record_prediction(L, cell, tick);
    cell.write()->client.forget_history_before(tick);
  }
  auto s = cell.write();
  push_net_command(*s, input_command(s->client, s->tick));
  return {};
}

Result<void, ScriptError> replay_ticks(lua_State* L, int game_ref, SessionCell& cell, uint64_t from, uint64_t to,
                                       double step) {
  CollectorPause pause(L);
  for (uint64_t t = from; t <= to && t >= from; ++t) {
    net::NetValue input;
    {
      auto s = cell.write();
      s->tick = t;
      if (auto it = s->client.input_history.find(t); it != s->client.input_history.end()) input = it->second;
    }
    auto predicted = call_predict(L, game_ref, step, input);
    if (!predicted) return predicted;
    record_prediction(L, cell, t);
  }
  return {};
}

Result<void, ScriptError> reconcile(lua_State* L, int game_ref, SessionCell& cell, double step) {
  CollectorPause pause(L);
  std::optional<ClientSnapshot> newest;
  bool seeded = false;
  uint64_t current = 0;
  std::optional<PredictionState> restore;
  {
    auto s = cell.write();
    std::vector<ClientSnapshot> received = std::move(s->client.received);
    s->client.received.clear();
    for (ClientSnapshot& snap : received) {
      if (!newest || snap.tick >= newest->tick) newest = snap;
      s->client.add_snapshot(std::move(snap));
    }
    seeded = s->client.tick_seeded;
    current = s->tick;
    if (auto it = s->client.predicted_history.find(current); seeded && it != s->client.predicted_history.end()) {
      restore = it->second;
    }
  }
  if (restore) {
    auto written = write_items_to_tables(L, cell, *restore);
    if (!written) return written;
  }
  PredictionState server, before;
  std::optional<PredictionState> then;
  {
    auto s = cell.write();
    if (!newest || newest->tick <= s->client.last_reconciled) return {};
    s->client.last_reconciled = newest->tick;
    auto& history = s->client.predicted_history;
    if (auto it = history.find(newest->tick); it != history.end()) then = it->second;
    server = server_own_items(*s, *newest, then ? &*then : nullptr);
    if (auto it = history.find(current); it != history.end()) before = it->second;
    bool older = seeded && newest->tick < current;
    if (older && prediction_matches(*s, then ? &*then : nullptr, server)) {
      s->client.corrections.push_back(0);
      return {};
    }
  }
  uint64_t s_tick = newest->tick;
  if (!(seeded && s_tick < current)) {
    auto written = write_items_to_tables(L, cell, server);
    if (!written) return written;
    if (seeded) cell.write()->client.predicted_history[current] = std::move(server);
    return {};
  }
  push_snapshot_record(L, s_tick, server);
  auto kept = call_game_reconcile(L, game_ref);
  if (!kept) return err(kept.error());
  if (*kept) {
    cell.write()->client.corrections.push_back(0);
    return {};
  }
  auto written = write_items_to_tables(L, cell, server);
  if (!written) return written;
  {
    auto s = cell.write();
    s->client.predicted_history[s_tick] = server;
    s->replaying = true;
  }
  auto replayed = replay_ticks(L, game_ref, cell, s_tick + 1, current, step);
  auto s = cell.write();
  s->replaying = false;
  s->tick = current;
  if (!replayed) return replayed;
  PredictionState after;
  if (auto it = s->client.predicted_history.find(current); it != s->client.predicted_history.end()) after = it->second;
  double correction = smooth_corrections(*s, before, after);
  s->client.corrections.push_back(correction);
  return {};
}

}  // namespace quarlo::script
