// net_step.cpp: the networked fixed step and its two halves.
//
// The authority runs the game's simulation: each step advances the tick, takes that tick's inputs and
// runs Game.fixed_update, and a server or host snapshots the snapshot tables on every send tick. A
// client never simulates: it reconciles, predicts its own items, presents the rest and follows the
// server's clock by setting its fixed clock's time scale for the next frame. A game that never starts
// networking is offline, an authority, and so keeps plain fixed steps.
#include "ns/net/net_step.h"

#include <cmath>

#include "fixed.h"
#include "ns/net/net_capture.h"
#include "ns/net/net_events.h"
#include "ns/net/net_predict.h"
#include "ns/net/net_present.h"
#include "ns/net/net_tables.h"
#include "quarlo/log/log.h"
#include "runtime.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

Result<void, ScriptError> authority_step(ScriptRuntime& rt, ScriptState& state, int game_ref, SessionCell& cell,
                                         uint32_t steps) {
  lua_State* L = rt.lua();
  double step = state.time.clock.step;
  double now = state.time.elapsed;
  for (uint32_t i = 0; i < steps; ++i) {
    uint64_t tick = 0;
    bool send = false;
    {
      auto s = cell.write();
      tick = ++s->tick;
      collect_tick_inputs(*s, tick);
      bool sends = s->role == net::NetRole::Server || s->role == net::NetRole::Host;
      send = sends && tick % send_interval_ticks(s->send_hz, step) == 0;
    }
    if (game_ref != 0) {
      auto ran = call_table_callback(rt, game_ref, "fixed_update", step);
      if (!ran) return err(ran.error());
    }
    if (send) {
      auto captured = capture_snapshot(L, cell, tick, step_stamp(now, steps, i, step));
      if (!captured) return captured;
    }
  }
  return {};
}

Result<void, ScriptError> client_step(ScriptRuntime& rt, ScriptState& state, int game_ref, SessionCell& cell,
                                      uint32_t steps) {
  lua_State* L = rt.lua();
  double step = state.time.clock.step;
  double now = state.time.elapsed;
  {
    auto s = cell.write();
    s->client.step = step;
    if (!s->client.tick_seeded && s->client.clock.synced()) {
      s->tick = tick_from_estimate(s->client.clock.target_tick(now));
      s->client.tick_seeded = true;
    }
  }
  {
    CollectorPause pause(L);  // one collection step when it resumes, not one per part
    if (auto r = reconcile(L, game_ref, cell, step); !r) return r;
    if (auto r = predict_tick(L, game_ref, cell, steps, step); !r) return r;
    if (auto r = present_interpolated(L, cell, now, state.time.dt, step); !r) return r;
  }
  if (auto r = deliver_net_events(L, cell, now, step); !r) return r;
  follow_server_clock(*cell.write(), state.time.clock, now);
  return {};
}

}  // namespace

uint64_t send_interval_ticks(double send_hz, double step) {
  if (!(send_hz > 0) || !(step > 0)) return 1;
  double ticks = std::round(1 / send_hz / step);
  if (!(ticks >= 1)) return 1;
  return ticks >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(ticks);
}

uint64_t tick_from_estimate(double ticks) {
  double t = std::round(ticks);
  if (t >= 18446744073709551616.0) return UINT64_MAX;
  return t > 0 ? static_cast<uint64_t>(t) : 0;  // NaN and values below 0 give 0
}

void follow_server_clock(NetSession& session, FixedClock& clock, double now) {
  ClientState& client = session.client;
  if (!client.tick_seeded) return;
  double position = static_cast<double>(session.tick) + fixed_alpha(clock);
  net::ClockRate rate = client.clock.rate(position, now);
  if (rate.kind == net::ClockRate::Kind::Rate) {
    clamp_time_scale(clock, rate.factor);
    return;
  }
  clamp_time_scale(clock, 1);
  QLOG(Debug, "script", "[net] clock snap: tick {} -> {}", session.tick, rate.tick);
  session.tick = rate.tick;
  client.clock_snaps += 1;
  client.clear_histories();
}

Result<void, ScriptError> net_fixed_update(ScriptRuntime& rt, ScriptState& state, int game_ref, uint32_t steps) {
  NetSessionHandle handle = net_state_of(rt.lua());
  Result<void, ScriptError> out;
  if (!handle) {
    for (uint32_t i = 0; i < steps && game_ref != 0; ++i) {
      auto ran = call_table_callback(rt, game_ref, "fixed_update", state.time.clock.step);
      if (!ran) return err(ran.error());
    }
    return {};
  }
  if (runs_authority_step(*handle->read())) {
    clamp_time_scale(state.time.clock, 1);
    out = authority_step(rt, state, game_ref, *handle, steps);
  } else {
    out = client_step(rt, state, game_ref, *handle, steps);
  }
  if (!out) return err(with_default_file(std::move(out).error(), rt.entry_name()));
  return out;
}

}  // namespace quarlo::script
