// net_api.h: what the files of quarlo.net share: the session a function holds, the option-table walk,
// the records built for scripts, the handler runner, and each function's body.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "binding.h"
#include "ns/net/net_session.h"

namespace quarlo::script {

// The session held in the running quarlo.net function's upvalue.
SessionCell& held_session(lua_State* L);

// Visits the entries of the options table at stack index `table` in its own traversal order, with
// each key as text (a number as its shortest decimal); `visit(key, value_index)` returns an error to
// end the walk. A key of another type ends it with the conversion error.
template <class Visit>
ArgResult<void> for_each_option(const CallArgs& args, int table, Visit&& visit);
ArgResult<std::string> option_key_text(const CallArgs& args, int key_index);

// A Lua string's text with invalid UTF-8 replaced by U+FFFD.
std::string lua_text(lua_State* L, int index);
// A value as "got {}" shows it: an integer or float in decimal, anything else by its type name.
std::string described_value(lua_State* L, int index);

// One shared option of start and host (send_hz, delay, input, bandwidth), applied at once; false for a
// key that is not one. Errors are argument `position`'s ("opts").
ArgResult<bool> parse_start_opts(const CallArgs& args, int position, SessionCell& cell, std::string_view key, int value);

// The net.Peer and net.Stats records are read out under a borrow and pushed after it ends: building a
// table may run a finaliser of game code, which may call back in.
struct PeerRecord {
  net::PeerInfo info;
  double rtt = 0;  // seconds, from link_stats; 0 without an entry
  bool is_local = false;  // the session's own id, and the role is not server
};
PeerRecord build_peer_record(const NetSession& session, const net::PeerInfo& peer);
void push_peer_record(lua_State* L, const PeerRecord& record);  // id, user, name, room, rtt, is_local

struct StatsRecord {
  PeerLink link;
  uint64_t corrections = 0, reconciles = 0, snapshots = 0, jumps = 0, input_misses = 0;
  double max_correction = 0, p99_correction = 0, max_jump = 0;
};
StatsRecord build_stats_record(const NetSession& session, uint32_t peer);
void push_stats_record(lua_State* L, const StatsRecord& record);  // snapshot_ms left unset

// Runs the handler registered under `name` with (from, payload). True with the handler's first result
// pushed; false with nothing pushed when no handler has that name. Holds no borrow while it runs.
[[nodiscard]] Result<bool, ScriptError> run_rpc_handler(lua_State* L, SessionCell& cell, std::string_view name,
                                                        const net::PeerInfo& from, const net::NetValue& payload);

// lua_pcall, its error as a ScriptError (taken off the stack).
[[nodiscard]] Result<void, ScriptError> protected_call(lua_State* L, int nargs, int nresults);

// Runs `body` (a callable taking nothing) inside a protected call: any Lua error it raises, Lua's own
// memory errors included, comes back as the ScriptError. The stack is as `body` left it on success.
template <class Body>
[[nodiscard]] Result<void, ScriptError> run_protected(lua_State* L, Body&& body);

// Marks one item (its table's address) or, with none, every item of a dirty table as touched.
void mark_touched(DirtyState& marks, std::optional<const void*> item);

// ORDER net functions: the bodies, listed in their registration order in net.cpp.
ArgResult<int> net_start(lua_State* L);
ArgResult<int> net_host(lua_State* L);
ArgResult<int> net_join(lua_State* L);
ArgResult<int> net_leave(lua_State* L);
ArgResult<int> net_role(lua_State* L);
ArgResult<int> net_me(lua_State* L);
ArgResult<int> net_room(lua_State* L);
ArgResult<int> net_is_server(lua_State* L);
ArgResult<int> net_peers(lua_State* L);
ArgResult<int> net_stats(lua_State* L);
ArgResult<int> net_time(lua_State* L);
ArgResult<int> net_tick(lua_State* L);
ArgResult<int> net_replaying(lua_State* L);
ArgResult<int> net_input(lua_State* L);
ArgResult<int> net_input_of(lua_State* L);
ArgResult<int> net_interest(lua_State* L);
ArgResult<int> net_schema(lua_State* L);
ArgResult<int> net_replicate(lua_State* L);
ArgResult<int> net_touch(lua_State* L);
ArgResult<int> net_rpc(lua_State* L);
ArgResult<int> net_call(lua_State* L);

template <class Body>
Result<void, ScriptError> run_protected(lua_State* L, Body&& body) {
  using Fn = std::remove_reference_t<Body>;
  lua_pushcfunction(L, [](lua_State* inner) -> int {
    (*static_cast<Fn*>(lua_touserdata(inner, 1)))();
    return 0;
  });
  lua_pushlightuserdata(L, const_cast<void*>(static_cast<const void*>(&body)));
  return protected_call(L, 1, 0);
}

template <class Visit>
ArgResult<void> for_each_option(const CallArgs& args, int table, Visit&& visit) {
  lua_State* L = args.lua();
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {  // key -2, value -1
    auto key = option_key_text(args, -2);
    if (!key) {
      lua_pop(L, 2);
      return err(key.error());
    }
    ArgResult<void> done = visit(std::string_view(*key), lua_gettop(L));
    if (!done) {
      lua_pop(L, 2);
      return done;
    }
    lua_pop(L, 1);  // the key stays for lua_next
  }
  return {};
}

}  // namespace quarlo::script
