// net_events.h: per-tick inputs on the authority and the client's queue of one-shot events.
#pragma once

#include <cstdint>
#include <optional>

#include "errors.h"
#include "ns/net/net_session.h"
#include "quarlo/core/result.h"

struct lua_State;

namespace quarlo::script {

// The input a peer's buffer gives for `tick`: the received one, else the last repeated, else none.
std::optional<net::NetValue> peer_input_at_tick(uint64_t tick, net::InputBuffer& buffer);
// input_of's fallback for an id with no input this tick: a copy of this peer's own latest input when
// the id is its own and the role is not server.
std::optional<net::NetValue> own_input_fallback(uint32_t id, const NetSession& session);
// Rebuilds `tick_inputs` for one authority tick: every buffered peer's input, then this peer's own
// (unless a dedicated server) under `me`.
void collect_tick_inputs(NetSession& session, uint64_t tick);

// Appends an event; a full queue (256) first drops the oldest, counting it.
void queue_net_event(NetSession& session, PendingEvent event);
// The tick the client shows now: the clock's tick less half the round trip and the interpolation delay.
double display_tick(const NetSession& session, double now, double step);
// Runs the handlers of the events due by the shown tick (every event while nothing is buffered for
// interpolation or the clock has no sample), in tick order, ties in arrival order. The first raising
// handler ends the delivery with its error; the events after it are dropped.
[[nodiscard]] Result<void, ScriptError> deliver_net_events(lua_State* L, SessionCell& cell, double now, double step);

}  // namespace quarlo::script
