// net_step.h: the networked fixed step: every running frame hands its due fixed steps here, and the
// session's role decides whether they simulate (the authority) or predict and present (a client).
#pragma once

#include <cstdint>

#include "errors.h"
#include "ns/net/net_session.h"

namespace quarlo::script {

class ScriptRuntime;
struct ScriptState;
struct FixedClock;

// Ticks between two snapshots: 1 / send_hz / step rounded half away from zero, at least 1; 1 when
// either is not above 0.
uint64_t send_interval_ticks(double send_hz, double step);
// The time stamp of the snapshot taken at step i of a frame of `steps` steps that ends at `now`.
inline double step_stamp(double now, uint32_t steps, uint32_t i, double step) {
  return now - static_cast<double>(steps - 1 - i) * step;
}
// A tick from a clock estimate: rounded half away from zero, 0 below 0 (and for NaN), saturating.
uint64_t tick_from_estimate(double ticks);
// Follows the server clock after a client step: a snap beyond 30 ticks (the histories cleared), else
// the clock's time scale set to the rate for the next frame.
void follow_server_clock(NetSession& session, FixedClock& clock, double now);

// The frame's fixed steps, run with the session of the game's Lua state: Game.fixed_update per step
// on the authority (snapshots on send ticks), reconcile, predict and present on a client. The table
// under `game_ref` is the Game table (0: none). The first error ends the call.
[[nodiscard]] Result<void, ScriptError> net_fixed_update(ScriptRuntime& rt, ScriptState& state, int game_ref,
                                                         uint32_t steps);

}  // namespace quarlo::script
