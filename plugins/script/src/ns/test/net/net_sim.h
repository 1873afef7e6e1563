// net_sim.h: the networked test harness underneath quarlo.test.net: the registry of simulations, a
// simulation's creation with one Lua state per peer, its frame, the join check, link conditions and
// the session commands behind drop, rejoin and link.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ns/net/net_session.h"
#include "quarlo/core/result.h"
#include "quarlo/net/bus.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

class ScriptRuntime;

inline constexpr uint32_t kMaxSimClients = 16;

// One peer's game instance. `runtime` and `state` are released once a newer simulation started and
// the peer's leave was sent; `session` and `launch` stay for the queries of an old Sim.
struct SimPeer {
  std::shared_ptr<ScriptRuntime> runtime;
  net::SimLaunch launch;  // as built at creation; a relaunch sends it again
  StateHandle state;
  NetSessionHandle session;
  bool released() const { return runtime == nullptr; }
};

struct NetSimulation {
  std::vector<SimPeer> peers;  // 0 is the server, i the client i
  uint64_t seed = 1;
  bool left_behind = false;    // a newer simulation started; released once its leaves went out
};

// One per Lua state that installs quarlo.test.net. A simulation's id is its index in `sims`.
struct NetTestRegistry {
  std::vector<NetSimulation> sims;
  uint32_t next_instance = 1;  // 0 is the test runner's own instance
  std::vector<SimPeer> orphans;  // peers of a failed creation, told to leave, released like left-behind ones
};

// The error texts name the caller's argument 2 ("opts") where the options are at fault. `opts` is a
// table at stack index `opts` of the runner's Lua state `L`; `runner` is its ScriptState.
[[nodiscard]] Result<size_t, std::string> create_net_sim(NetTestRegistry& registry, lua_State* L,
                                                         const StateHandle& runner, int64_t n, int opts);

// One peer: its own state and runtime loaded from the runner's game directory, its session tied to the
// simulated network by the launch record, registered with the runner's bus pump.
[[nodiscard]] Result<SimPeer, std::string> setup_peer_vm(lua_State* L, const StateHandle& runner,
                                                         const std::string& entry, uint32_t instance,
                                                         const net::SimLaunch& launch, uint64_t seed);

// One frame of every peer, the server first; errors are "server: {}" or "client {}: {}".
[[nodiscard]] Result<void, std::string> step_net_sim(NetTestRegistry& registry, lua_State* L, size_t id);

struct JoinCheck {
  bool joined = false;
  std::optional<std::string> failure;  // "client {} could not join: {}"
};
// Whether every client (or only client `only`) is a client again, or the first failure among them.
JoinCheck net_sim_joined(const NetSimulation& sim, std::optional<size_t> only = std::nullopt);

// The five link fields of the table at `table`, in their order; a field's table access may raise.
[[nodiscard]] Result<net::LinkConditions, std::string> read_link_opts(lua_State* L, int table);

// The session commands on one peer.
void sim_leave(const SimPeer& peer);
[[nodiscard]] Result<void, std::string> sim_set_conditions(const SimPeer& peer, lua_State* L, int table);
void sim_relaunch(const SimPeer& peer);

// Releases the Lua states and pump registrations of left-behind peers whose outboxes went out.
void release_left_behind(NetTestRegistry& registry, lua_State* L);

}  // namespace quarlo::script
