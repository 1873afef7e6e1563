// net_present.h: what a client shows of its snapshot tables: the display tick trailing the server
// clock, each table sampled there (its own predicted items from the prediction plus their correction
// offsets), written into the game's tables only where they differ, and the offsets blending out.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "errors.h"
#include "ns/net/net_predict.h"
#include "ns/net/net_session.h"

struct lua_State;

namespace quarlo::script {

// The table as shown at display tick `d`: sampled from the buffered snapshots (the newest one with lerp
// off), then, for a predicted table with a prediction of the current tick, this client's own items from
// that prediction plus their offsets. Keys whose move was snapped join `jumped`.
net::Table presented_items(const NetSession& session, const std::string& name, const ReplicatedTable& table, double d,
                           const PredictionState* predicted, std::set<net::ItemKey>& jumped);

// Scales each correction offset by exp(-3 dt / smooth) and drops those that reach 0.001 (every one on
// a table without smoothing, or no longer declared).
void decay_corrections(NetSession& session, double dt);

// Samples every snapshot table and writes what changed into the game's tables, then decays the
// offsets; nothing at all before the first snapshot arrived.
[[nodiscard]] Result<void, ScriptError> present_interpolated(lua_State* L, SessionCell& cell, double now,
                                                             double frame_dt, double step);

}  // namespace quarlo::script
