// net_bus.h: the script plugin's end of the net.out / net.in exchange: the pump after every frame, the
// net.in handler, and the registry of further script instances (the harness's peer Lua states).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ns/net/net_session.h"
#include "quarlo/core/events.h"
#include "quarlo/net/bus.h"
#include "script_state.h"

struct lua_State;

namespace quarlo {
class PluginContext;
}

namespace quarlo::script {

class ScriptRuntime;

// One further script instance served by the pump exactly like the game's own Lua state.
struct PeerVm {
  std::shared_ptr<ScriptRuntime> runtime;  // its Lua state
  int game_ref = 0;       // registry reference (in its state) of the table notices call back; 0: the runtime's Game
  NetSessionHandle session;
  StateHandle state;      // its game time
};

// Appends `vm` to the list kept in the main Lua state (made on first use).
void register_peer_vm(lua_State* main, PeerVm vm);
// Takes the instances serving one of `endpoints` out of the list (the peers of a finished simulation).
void forget_peer_vms(lua_State* main, const std::vector<uint32_t>& endpoints);
// A copy of the list, in registration order; empty when none was registered.
std::vector<PeerVm> peer_vms(lua_State* main);

// Publishes one net.out per instance that has something to send: the game's own first, then the peer
// instances in registration order. (decode_net_in is subscribed with the plugin's other handlers, at
// every load.)
void net_bus_pump(PluginContext& ctx);
// The net.in callback (its data is the plugin's context): decodes, routes by endpoint, applies the
// notices, then runs the pump so replies leave at the next dispatch.
void decode_net_in(void* data, const BusEvent& event);

// One instance's commands now: the server clock when due, the reliable tables' patches in name order,
// then the drained outbox. `now` is the instance's game time.
std::vector<net::NetCommand> flush_table_patches(lua_State* L, SessionCell& cell, double now);
// Publishes one net.out for the instance; nothing for an empty list.
void publish_net_out(PluginContext& ctx, uint32_t endpoint, const std::vector<net::NetCommand>& commands);

bool endpoint_matches(SessionCell& cell, uint32_t endpoint);
bool is_reliable_table(const ReplicatedTable& table);

}  // namespace quarlo::script
