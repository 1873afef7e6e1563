// net_predict.h: a client's prediction of its own items: the input command of a step, the match of a
// prediction against the server, correction offsets and the value arithmetic they use, and the
// predict, replay and reconcile steps that call into the game.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "errors.h"
#include "ns/net/net_session.h"
#include "quarlo/net/bus.h"

struct lua_State;

namespace quarlo::script {

// Table name to this client's own items of the predicted snapshot tables.
using PredictionState = std::map<std::string, net::Table>;

// The input command after predicting up to `tick`: the inputs recorded for tick, tick - 1, ...,
// tick - 4, newest first, stopping at the first tick without one (a nil input travels as an empty
// record). The receiver maps the i-th input to tick - i, so a hole must end the list.
net::command::Input input_command(const ClientState& client, uint64_t tick);

// Two numbers give the float of op on them; two records give a record of the fields both hold whose
// values combine (the others are left out); anything else gives none.
std::optional<net::NetValue> combine_values(const net::NetValue& a, const net::NetValue& b,
                                            const std::function<double(double, double)>& op);
std::optional<net::NetValue> add_values(const net::NetValue& a, const net::NetValue& b);
std::optional<net::NetValue> subtract_values(const net::NetValue& a, const net::NetValue& b);  // a - b
// Numbers multiplied (an integer becomes a float), records field by field, the rest unchanged.
net::NetValue scale_value(const net::NetValue& value, double factor);

// The largest field distance a prediction may be off and still match: 1.01 steps for a field the
// table's schema declares as net.num, else 1e-9.
double match_tolerance(const NetSession& session, const std::string& table, const std::string& field);
// Whether the prediction recorded for a tick agrees with the server's own items of that tick; false
// without a recorded prediction.
bool prediction_matches(const NetSession& session, const PredictionState* then, const PredictionState& server);

// Measures how far each own item moved between `before` (what was shown) and `after` (the corrected
// prediction), adds the moves as correction offsets on tables with a smoothing time, and returns the
// largest move.
double smooth_corrections(NetSession& session, const PredictionState& before, const PredictionState& after);

// This client's own items of the snapshot's predicted tables (an empty set for a table it lacks). The
// server writes them into every snapshot, changed or not, so one the snapshot did not refresh (it
// holds an older state) was held back by the budget or lost with its part: it is taken as `then`, the
// prediction for the snapshot's tick, has it, when it has it, as an older state of it is no cause for
// a correction.
PredictionState server_own_items(const NetSession& session, const ClientSnapshot& snapshot,
                                 const PredictionState* then = nullptr);
// The same tables read from the game's Lua tables; one that cannot be read has no own items. Callers
// pause the collector (CollectorPause) around this and the next.
PredictionState own_predicted_items(lua_State* L, SessionCell& cell);
// Upserts every item of the state into its table while the table is still declared.
[[nodiscard]] Result<void, ScriptError> write_items_to_tables(lua_State* L, SessionCell& cell,
                                                              const PredictionState& state);

// A fresh Lua array of one record per item, in key order.
void items_to_lua_list(lua_State* L, const net::Table& items);

// Runs `steps` ticks of Game.predict and queues the input command; nothing before the tick is seeded.
[[nodiscard]] Result<void, ScriptError> predict_tick(lua_State* L, int game_ref, SessionCell& cell, uint32_t steps,
                                                     double step);
// Game.predict again for ticks from..to with the recorded inputs; nothing is sent or forgotten.
[[nodiscard]] Result<void, ScriptError> replay_ticks(lua_State* L, int game_ref, SessionCell& cell, uint64_t from,
                                                     uint64_t to, double step);
// Buffers the received snapshots and reconciles the newest against the prediction of its tick.
[[nodiscard]] Result<void, ScriptError> reconcile(lua_State* L, int game_ref, SessionCell& cell, double step);

}  // namespace quarlo::script
