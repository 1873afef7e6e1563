// test_net_api.cpp: the primitives of quarlo.test.net. Each holds the Lua state's NetTestRegistry in its
// upvalue, returns plain results and never raises for an expected failure; the module words every
// error. Ids and peer indices come checked from the module; the checks here only keep a stray call
// from reaching past the lists.
#include "ns/test/net/test_net_api.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <memory>
#include <new>

#include "binding.h"
#include "embedded_files.h"
#include "ns/net/net_api.h"
#include "ns/net/net_values.h"
#include "ns/test/net/net_sim.h"
#include "ns/test/test.h"
#include "ns/test/test.h"
#include "ns/ui/tree.h"
#include "runtime.h"
#include "table_fields.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

constexpr std::string_view kModuleFile = "test_net.lua";
// The leading @ makes Lua treat the rest as a file name in its messages and tracebacks.
constexpr const char* kModuleChunk = "@quarlo/test_net.lua";
constexpr const char* kRegistryMeta = "quarlo.test.net.registry";
// Shared by press, release, find and table, so a released peer is worded alike by each of them;
// pointer and state return without this text.
constexpr const char* kReleased = "its simulation was left behind when a newer one started; the peer is gone";

using RegistryHandle = std::shared_ptr<NetTestRegistry>;

// Lua frees only the userdata's memory, so the shared_ptr inside it must be destroyed here to drop
// its hold on the registry. A value with another metatable gives null and is left alone.
int registry_gc(lua_State* L) {
  if (auto* h = static_cast<RegistryHandle*>(luaL_testudata(L, 1, kRegistryMeta))) h->~RegistryHandle();
  return 0;
}

// Works only in a closure whose first upvalue is the registry userdata, which holds for the
// primitives and for driver_update. The reference stays good while that closure keeps the handle
// alive.
NetTestRegistry& held_registry(lua_State* L) {
  auto* h = static_cast<RegistryHandle*>(lua_touserdata(L, lua_upvalueindex(1)));
  return **h;
}

// A simulation id is its zero-based place in the registry's list: with three simulations, 0 to 2
// pass and 3 is an argument error. The pointer leads into the list itself, so changes through it
// are seen by later calls.
ArgResult<NetSimulation*> sim_arg(const CallArgs& args, int n = 1) {
  auto id = arg_integer(args, n, "id");
  if (!id) return err(id.error());
  NetTestRegistry& r = held_registry(args.lua());
  if (*id < 0 || static_cast<uint64_t>(*id) >= r.sims.size()) return err(arg_error(args, n, "id", "no such simulation"));
  return &r.sims[static_cast<size_t>(*id)];
}

// Takes the simulation id from argument 1 and the peer's zero-based index from argument 2, so
// callers read their own arguments from 3 on. Index 0 is the server.
ArgResult<SimPeer*> peer_arg(const CallArgs& args) {
  auto sim = sim_arg(args);
  if (!sim) return err(sim.error());
  auto i = arg_integer(args, 2, "i");
  if (!i) return err(i.error());
  if (*i < 0 || static_cast<uint64_t>(*i) >= (*sim)->peers.size()) return err(arg_error(args, 2, "i", "no such peer"));
  return &(*sim)->peers[static_cast<size_t>(*i)];
}

// The shape of a failure where success returns a value: nil, then the message.
int push_failure(lua_State* L, std::string_view text) {
  lua_pushnil(L);
  lua_pushlstring(L, text.data(), text.size());
  return 2;
}

// The shape for calls with no value to give: true and nil, or false and the message. The text is
// ignored when ok is true.
int push_outcome(lua_State* L, bool ok, std::string_view text) {
  lua_pushboolean(L, ok);
  if (ok) lua_pushnil(L);
  else lua_pushlstring(L, text.data(), text.size());
  return 2;
}

// Wrong argument types leave as an error result, while a simulation that cannot be set up comes
// back as nil and a message. Success gives the new id and nil, and that id is what sim_arg later
// accepts.
ArgResult<int> create(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.clients");
  auto n = arg_integer(args, 1, "n");
  if (!n) return err(n.error());
  auto opts = arg_table(args, 2, "opts");
  if (!opts) return err(opts.error());
  auto id = create_net_sim(held_registry(L), L, script_state_handle(L), *n, *opts);
  if (!id) return push_failure(L, fmt::format("quarlo.test.net.clients: {}", id.error()));
  lua_pushinteger(L, static_cast<lua_Integer>(*id));
  lua_pushnil(L);
  return 2;
}

// Upvalues: the registry and the simulation id. Ignores its arguments.
ArgResult<int> driver_update(lua_State* L) {
  auto id = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(2)));
  auto stepped = step_net_sim(held_registry(L), L, id);
  // A failed step leaves as an error result with no file or line of its own, unlike create's plain
  // nil and message.
  if (!stepped) return err(ScriptError{"", 0, "", std::move(stepped).error()});
  return 0;
}

ArgResult<int> driver(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.driver");
  auto sim = sim_arg(args);
  if (!sim) return err(sim.error());
  lua_createtable(L, 0, 1);
  // The push order is the upvalue order driver_update relies on: the registry first, where
  // held_registry looks, then the simulation id. lua_pushcclosure pops both, leaving the new table
  // on top for setfield.
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, arg_value(args, 1));
  lua_pushcclosure(L, lua_entry<driver_update>, 2);
  lua_setfield(L, -2, "update");
  return 1;
}

// With a client index, that client alone; without one, every client.
ArgResult<int> joined(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.joined");
  auto sim = sim_arg(args);
  if (!sim) return err(sim.error());
  std::optional<size_t> only;
  // The index is parsed only when present, because peer_arg would reject nil.
  if (args.type(2) != LUA_TNIL) {
    auto i = peer_arg(args);
    if (!i) return err(i.error());
    // Subtracting the start of the list turns the pointer back into an index: the third peer gives
    // 2.
    only = static_cast<size_t>(*i - (*sim)->peers.data());
  }
  JoinCheck check = net_sim_joined(**sim, only);
  // The two results are separate: false with nil means not joined yet and no failure reported,
  // false with text carries the reason.
  lua_pushboolean(L, check.joined);
  if (check.failure) lua_pushlstring(L, check.failure->data(), check.failure->size());
  else lua_pushnil(L);
  return 2;
}

// The peer's input for a press name, or the shorter message of a Sim.
Result<input::InputId, std::string> sim_press_name(const SimPeer& peer, const std::string& name) {
  // Tested before the state is used, so a released peer's bindings are never looked up.
  if (peer.released()) return err(std::string(kReleased));
  auto code = resolve_press_name(*peer.state, name);
  if (!code) return err(fmt::format("unknown action or key name \"{}\"", name));
  return *code;
}

ArgResult<int> press(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.press");
  auto peer = peer_arg(args);
  if (!peer) return err(peer.error());
  auto name = arg_string(args, 3, "name");
  if (!name) return err(name.error());
  std::optional<uint32_t> frames;
  if (args.type(4) != LUA_TNIL) {
    auto f = arg_integer(args, 4, "frames");
    if (!f) return err(f.error());
    // Clamping comes before the narrowing cast: 0 or -5 becomes 1 frame, and 5000000000 becomes
    // 4294967295 where a bare cast would wrap to 705032704. Without the argument, frames stays
    // empty and the input is held until released.
    frames = static_cast<uint32_t>(std::clamp<int64_t>(*f, 1, std::numeric_limits<uint32_t>::max()));
  }
  auto code = sim_press_name(**peer, *name);
  if (!code) return push_outcome(L, false, code.error());
  hold_input(*(*peer)->state->test, *code, frames);
  return push_outcome(L, true, {});
}

// A known name whose input is not held still reports true, since release_input then does nothing;
// only an unknown name or a released peer gives false.
ArgResult<int> release(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.release");
  auto peer = peer_arg(args);
  if (!peer) return err(peer.error());
  auto name = arg_string(args, 3, "name");
  if (!name) return err(name.error());
  auto code = sim_press_name(**peer, *name);
  if (!code) return push_outcome(L, false, code.error());
  release_input(*(*peer)->state->test, *code);
  return push_outcome(L, true, {});
}

ArgResult<int> pointer(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.pointer");
  auto peer = peer_arg(args);
  if (!peer) return err(peer.error());
  auto x = arg_number(args, 3, "x");
  if (!x) return err(x.error());
  auto y = arg_number(args, 4, "y");
  if (!y) return err(y.error());
  // A released peer ignores the pointer silently, because this call has no result to carry a
  // message.
  if ((*peer)->released()) return 0;
  TestState& t = *(*peer)->state->test;
  t.pointer = std::pair{static_cast<float>(*x), static_cast<float>(*y)};
  t.pointer_ui = true;
  return 0;
}

ArgResult<int> find(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.find");
  auto peer = peer_arg(args);
  if (!peer) return err(peer.error());
  auto label = arg_string(args, 3, "label");
  if (!label) return err(label.error());
  if ((*peer)->released()) return push_failure(L, kReleased);
  StateHandle state = (*peer)->state;  // the lookup builds tables here, which may run the collector
  if (find_ui_node(*state, L, *label)) {
    lua_pushnil(L);
    return 2;
  }
  // The failed lookup has left its message on top of the stack; the nil goes beneath it to give
  // the usual order of nil, then text.
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

// Converts the value on top of the peer's stack (popping it) and builds it again in L; nil stays nil.
ArgResult<int> copy_across(const CallArgs& args, lua_State* from, std::string_view path) {
  // Two Lua states that are not threads of one another cannot share values, so a value travels as
  // a net value that belongs to neither. Nil skips the conversion.
  if (lua_isnil(from, -1)) {
    lua_pop(from, 1);
    lua_pushnil(args.lua());
    return 1;
  }
  auto value = lua_to_net_value(from, -1, path);
  // Popped before the result is checked, so the peer's stack is level again on failure as well as
  // on success.
  lua_pop(from, 1);
  if (!value) return err(call_error(args, std::move(value).error()));
  net_value_to_lua(args.lua(), *value);
  return 1;
}

ArgResult<int> state(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.state");
  auto peer = peer_arg(args);
  if (!peer) return err(peer.error());
  if ((*peer)->released()) {
    lua_pushnil(L);
    return 1;
  }
  // This handle keeps the peer's VM alive until the copy is finished, whatever happens to the peer
  // meanwhile.
  std::shared_ptr<ScriptRuntime> rt = (*peer)->runtime;
  lua_State* P = rt->lua();
  rt->push_game();
  if (lua_istable(P, -1)) {
    lua_pushliteral(P, "state");
    // A raw read runs no metamethod of the game, so looking at the state cannot change it or raise
    // from its code.
    lua_rawget(P, -2);
  } else {
    lua_pushnil(P);
  }
  // Drops the Game value from under the result, leaving just the one value that copy_across pops.
  lua_remove(P, -2);
  return copy_across(args, P, "Game.state");
}

ArgResult<int> table(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.table");
  auto peer = peer_arg(args);
  if (!peer) return err(peer.error());
  auto name = arg_string(args, 3, "name");
  if (!name) return err(name.error());
  auto i = lua_tointeger(L, arg_value(args, 2));
  if ((*peer)->released()) return push_failure(L, kReleased);
  // 0 stands for no table. An unknown name and an entry whose table_ref is 0 both end in the same
  // message.
  int ref = 0;
  {
    auto s = (*peer)->session->read();
    if (auto it = s->tables.find(*name); it != s->tables.end()) ref = it->second.table_ref;
  }
  if (ref == 0) return push_failure(L, fmt::format("no replicated table \"{}\" on peer {}", *name, i));
  std::shared_ptr<ScriptRuntime> rt = (*peer)->runtime;
  // The reference belongs to the registry of the peer's own VM; the same number in L would name
  // something unrelated.
  lua_rawgeti(rt->lua(), LUA_REGISTRYINDEX, ref);
  auto copied = copy_across(args, rt->lua(), *name);
  if (!copied) return copied;
  lua_pushnil(L);
  return 2;
}

ArgResult<int> stats(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.stats");
  auto sim = sim_arg(args);
  if (!sim) return err(sim.error());
  auto peer = peer_arg(args);
  if (!peer) return err(peer.error());
  bool server = *peer == &(*sim)->peers.front();
  StatsRecord record;
  uint32_t me = 0;
  {
    auto s = (*peer)->session->read();
    me = s->me;
    // A client's record is built for id 0, the server at the far end of its link; other roles use
    // their own id.
    record = build_stats_record(*s, s->role == net::NetRole::Client ? 0 : s->me);
  }
  double snapshot_ms = 0;
  {
    // For the server this is the same session as the one read above, whose read handle is already
    // gone by now.
    auto host = (*sim)->peers.front().session->read();
    if (server) {
      // The server's figure is the sum over its links: links that dropped 2, 0 and 3 calls report
      // 5.
      uint32_t dropped = 0;
      for (const auto& [id, link] : host->link_stats) dropped += link.rpc_dropped;
      record.link.rpc_dropped = dropped;
      // The average build time, for example 0.5 seconds over 250 snapshots gives 2 ms. With none
      // built it stays 0 and the division is skipped.
      if (host->snapshots_built > 0) snapshot_ms = host->snapshot_seconds * 1000 / static_cast<double>(host->snapshots_built);
    } else {
      // Missed inputs are counted by the server under the client's id, so they come from the
      // host's session. A client the host has no entry for reports 0.
      auto inputs = host->peer_inputs.find(me);
      record.input_misses = inputs == host->peer_inputs.end() ? 0 : inputs->second.misses;
    }
  }
  push_stats_record(L, record);
  if (server) set_number_field(L, "snapshot_ms", snapshot_ms);
  return 1;
}

ArgResult<int> seed(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.seed");
  auto sim = sim_arg(args);
  if (!sim) return err(sim.error());
  lua_pushinteger(L, static_cast<lua_Integer>((*sim)->seed));
  return 1;
}

ArgResult<int> role(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.role");
  auto peer = peer_arg(args);
  if (!peer) return err(peer.error());
  lua_pushstring(L, net::role_name((*peer)->session->read()->role));
  return 1;
}

ArgResult<int> me(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.me");
  auto peer = peer_arg(args);
  if (!peer) return err(peer.error());
  lua_pushinteger(L, static_cast<lua_Integer>((*peer)->session->read()->me));
  return 1;
}

ArgResult<int> link(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.link");
  auto peer = peer_arg(args);
  if (!peer) return err(peer.error());
  auto opts = arg_table(args, 3, "opts");
  if (!opts) return err(opts.error());
  auto set = sim_set_conditions(**peer, L, *opts);
  // The error is read only when setting failed; success passes an empty view that push_outcome
  // ignores.
  return push_outcome(L, static_cast<bool>(set), set ? std::string_view{} : std::string_view(set.error()));
}

ArgResult<int> drop(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.drop");
  auto peer = peer_arg(args);
  if (!peer) return err(peer.error());
  sim_leave(**peer);
  return 0;
}

ArgResult<int> rejoin(lua_State* L) {
  CallArgs args(L, "quarlo.test.net.rejoin");
  auto peer = peer_arg(args);
  if (!peer) return err(peer.error());
  sim_relaunch(**peer);
  return 0;
}

// ORDER primitives: the order of the primitive table.
constexpr ApiFunction kPrimitives[] = {
    {"create", lua_entry<create>}, {"driver", lua_entry<driver>},   {"joined", lua_entry<joined>},
    {"press", lua_entry<press>},   {"release", lua_entry<release>}, {"pointer", lua_entry<pointer>},
    {"find", lua_entry<find>},     {"state", lua_entry<state>},     {"table", lua_entry<table>},
    {"stats", lua_entry<stats>},   {"seed", lua_entry<seed>},       {"role", lua_entry<role>},
    {"me", lua_entry<me>},         {"link", lua_entry<link>},       {"drop", lua_entry<drop>},
    {"rejoin", lua_entry<rejoin>}, {"in_test", running_in_test_function},
};

std::string_view module_source() {
  for (const EmbeddedFile& f : stdlib_source_files()) {
    if (kModuleFile == f.name) return f.text;
  }
  return {};
}

}  // namespace

void register_test_net_api(lua_State* L, int quarlo_index, const StateHandle&) {
  // Made absolute first, since a negative index would point elsewhere after the pushes below.
  quarlo_index = lua_absindex(L, quarlo_index);
  // quarlo.test must already be in place, so register_test_api has to run before this in test
  // mode.
  if (lua_getfield(L, quarlo_index, "test") != LUA_TTABLE) {
    lua_pop(L, 1);
    return;
  }
  int test = lua_gettop(L);
  // Lua hands out raw memory, so the handle is constructed in place. The metatable follows only
  // afterwards, so the collector never runs registry_gc on an unbuilt handle.
  new (lua_newuserdatauv(L, sizeof(RegistryHandle), 0)) RegistryHandle(std::make_shared<NetTestRegistry>());
  // True only the first time in a Lua state; a later registration finds the existing metatable on
  // the stack and skips filling it.
  if (luaL_newmetatable(L, kRegistryMeta)) {
    lua_pushcfunction(L, registry_gc);
    lua_setfield(L, -2, "__gc");
    protect_metatable(L, -1);
  }
  lua_setmetatable(L, -2);
  int registry = lua_gettop(L);
  lua_createtable(L, 0, static_cast<int>(std::size(kPrimitives)));
  int prims = lua_gettop(L);
  for (const ApiFunction& f : kPrimitives) {
    // Every closure gets the same userdata, so all primitives work on one registry, which lives as
    // long as one of them is reachable.
    lua_pushvalue(L, registry);
    lua_pushcclosure(L, f.fn, 1);
    lua_setfield(L, prims, f.name);
  }
  std::string_view source = module_source();
  // Mode "t" accepts source text only. On failure the message is already on top, where lua_error
  // expects it.
  if (luaL_loadbufferx(L, source.data(), source.size(), kModuleChunk, "t") != LUA_OK) lua_error(L);
  lua_pushvalue(L, prims);
  lua_pushvalue(L, test);
  lua_call(L, 2, 0);
  // Clears quarlo.test and everything pushed after it, leaving the stack as the caller had it.
  lua_settop(L, test - 1);
}

}  // namespace quarlo::script
