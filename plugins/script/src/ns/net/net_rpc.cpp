// net_rpc.cpp: remote procedures: registering handlers, calling them in every role, and running one.
//
// What a call does depends on the role: the authority runs its own procedures at once (the reply
// function gets the result before call returns) and queues calls or one-shot events for its peers; a
// client queues calls to the server with ids 1, 2, ...; while connecting nothing may be called. No
// borrow of the session is held while a handler or a reply function runs, so either may call back in.
#include <lua.hpp>

#include <cmath>

#include <fmt/format.h>

#include "ns/net/net_api.h"
#include "ns/net/net_values.h"

namespace quarlo::script {
namespace {

// What read_call_options found in the third argument; without one, the defaults below stand. The
// reply function itself isn't kept, only the fact that it was given.
struct CallOptions {
  net::CallTarget to;
  bool reply = false;  // a reply function was given
  // Matters only when an authority calls its peers: false turns the queued Call into an Event. The
  // client path and a call to the server itself don't look at it.
  bool reliable = true;
};

ArgResult<CallOptions> read_call_options(const CallArgs& args) {
  lua_State* L = args.lua();
  CallOptions out;
  auto opts = arg_opt_table(args, 3, "opts");
  if (!opts) return err(opts.error());
  if (!*opts) return out;
  auto read = for_each_option(args, **opts, [&](std::string_view key, int value) -> ArgResult<void> {
    int type = lua_type(L, value);
    if (key == "to") {
      if (type == LUA_TSTRING && lua_text(L, value) == "server") {
        out.to = {net::CallTarget::Kind::Server, 0};
      } else if (type == LUA_TSTRING && lua_text(L, value) == "all") {
        // lua_isinteger takes only a number stored as an integer, so 2 is a peer id, while 2.0,
        // "2" and -1 fall through to the error.
        out.to = {net::CallTarget::Kind::All, 0};
      } else if (lua_isinteger(L, value) && lua_tointeger(L, value) >= 0) {
        out.to = {net::CallTarget::Kind::Peer, static_cast<uint32_t>(lua_tointeger(L, value))};
      } else {
        return err(arg_error(args, 3, "opts",
                             fmt::format("field \"to\" expected \"server\", \"all\" or a peer id, got {}",
                                         described_value(L, value))));
      }
      return {};
    }
    if (key == "reply" && type == LUA_TFUNCTION) {
      out.reply = true;
      return {};
    }
    if (key == "reliable" && type == LUA_TBOOLEAN) {
      out.reliable = lua_toboolean(L, value);
      return {};
    }
    return err(arg_error(args, 3, "opts", fmt::format("unknown field \"{}\" (expected to, reply, reliable)", key)));
  });
  if (!read) return err(read.error());
  return out;
}

// Runs the reply function at `reply` with the value on top of the stack.
Result<void, ScriptError> run_reply(lua_State* L, int reply) {
  // The copy goes on top and is then moved under the value: [value, fn] becomes [fn, value], the
  // order lua_pcall wants. The call consumes both, and the function at `reply` stays where it was.
  lua_pushvalue(L, reply);
  lua_insert(L, -2);
  return protected_call(L, 1, 0);
}

}  // namespace

// Success replaces the function and its arguments with nresults values. Failure leaves nothing of
// them: the error object is turned into a ScriptError while still on the stack, then popped.
Result<void, ScriptError> protected_call(lua_State* L, int nargs, int nresults) {
  int status = lua_pcall(L, nargs, nresults, 0);
  if (status != LUA_OK) {
    ScriptError e = script_error_from_lua(L, status, -1);
    lua_pop(L, 1);
    return err(std::move(e));
  }
  return {};
}

// True leaves the handler's one result on the stack. False (no such name) and an error leave
// nothing, so a caller that needs a value must push its own.
Result<bool, ScriptError> run_rpc_handler(lua_State* L, SessionCell& cell, std::string_view name,
                                          const net::PeerInfo& from, const net::NetValue& payload) {
  int handler = 0;
  PeerRecord caller;
  {
    // The guard ends with this block, with the reference and the caller's record copied out. A
    // handler that calls net.rpc takes the write borrow, which SessionCell would stop the run over
    // if this read were still held.
    auto s = cell.read();
    auto it = s->rpcs.find(name);
    if (it == s->rpcs.end()) return false;
    handler = it->second.handler_ref;
    caller = build_peer_record(*s, from);
  }
  // From here the stack keeps the function alive, so a handler may register its own name again and
  // so release this reference while it runs.
  lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
  push_peer_record(L, caller);
  net_value_to_lua(L, payload);
  auto ran = protected_call(L, 2, 1);
  if (!ran) return err(std::move(ran).error());
  return true;
}

ArgResult<int> net_rpc(lua_State* L) {
  CallArgs args(L, "quarlo.net.rpc");
  SessionCell& cell = held_session(L);
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  if (name->empty()) return err(arg_error(args, 1, "name", "expected an RPC name, got \"\""));
  if (args.type(2) != LUA_TFUNCTION) {
    return err(arg_error(args, 2, "fn", fmt::format("expected function, got {}", lua_type_name(L, args.index(2)))));
  }
  auto opts = arg_opt_table(args, 3, "opts");
  if (!opts) return err(opts.error());
  net::command::Rpc command;
  command.name = *name;
  if (*opts) {
    auto read = for_each_option(args, **opts, [&](std::string_view key, int value) -> ArgResult<void> {
      if (key == "schema" && lua_type(L, value) == LUA_TSTRING) {
        command.schema = lua_text(L, value);
        return {};
      }
      if (key == "rate") {
        // An integer must be at least 1; a float may be any finite value above 0, so 0.5 passes
        // while 0, -1.5, infinity and NaN don't.
        bool ok = lua_isinteger(L, value) ? lua_tointeger(L, value) >= 1
                                          : lua_type(L, value) == LUA_TNUMBER && std::isfinite(lua_tonumber(L, value)) &&
                                                lua_tonumber(L, value) > 0;
        if (!ok) {
          return err(arg_error(args, 3, "opts",
                               fmt::format("field \"rate\" expected calls per second > 0, got {}", described_value(L, value))));
        }
        command.rate = lua_tonumber(L, value);
        return {};
      }
      return err(arg_error(args, 3, "opts", fmt::format("unknown field \"{}\" (expected schema, rate)", key)));
    });
    if (!read) return err(read.error());
  }
  // The temporary read guard is gone once the condition is evaluated, so the write borrow further
  // down doesn't collide with it.
  if (!command.schema.empty() && cell.read()->schemas.get(command.schema) == nullptr) {
    return err(arg_error(args, 3, "opts",
                         fmt::format("field \"schema\" names \"{}\", which net.schema did not define", command.schema)));
  }
  // The reference is taken only after every argument has passed, so a refused registration leaves
  // none behind. luaL_ref pops what it stores, hence the copy.
  lua_pushvalue(L, args.index(2));
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  int replaced = 0;
  {
    auto s = cell.write();
    // A new name gets a slot with handler_ref 0, which luaL_ref never returns for a function, so 0
    // means there is nothing to release.
    RpcHandler& slot = s->rpcs[*name];
    replaced = slot.handler_ref;
    // Copies the schema before the next line moves the command away.
    slot = RpcHandler{ref, command.schema};
    push_net_command(*s, std::move(command));
  }
  // Released after the write guard has ended, and only once the slot holds the new reference.
  if (replaced != 0) luaL_unref(L, LUA_REGISTRYINDEX, replaced);
  return 0;
}

ArgResult<int> net_call(lua_State* L) {
  CallArgs args(L, "quarlo.net.call");
  SessionCell& cell = held_session(L);
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  NetValueResult payload = arg_present(args, 2) ? lua_to_net_value(L, args.index(2), "payload") : net::NetValue();
  if (!payload) return err(arg_error(args, 2, "payload", payload.error()));
  auto opts = read_call_options(args);
  if (!opts) return err(opts.error());
  int reply = 0;  // stack index of the reply function; the walk popped its value, so it is read again
  if (opts->reply) {
    // The index from lua_gettop is absolute, so it stays right as more is pushed. It is never 0,
    // which lets 0 mean that no reply was asked for.
    lua_pushliteral(L, "reply");
    lua_rawget(L, args.index(3));
    reply = lua_gettop(L);
  }

  net::NetRole role;
  uint32_t me;
  uint64_t tick;
  {
    auto s = cell.read();
    role = s->role;
    me = s->me;
    tick = s->tick;
  }
  using Kind = net::CallTarget::Kind;
  bool to_server = opts->to.kind == Kind::Server;
  if (role == net::NetRole::Connecting || (role == net::NetRole::Client && !to_server)) {
    return err(call_error(args, fmt::format("a {} may call the server only (to = \"server\"), not other peers",
                                            net::role_name(role))));
  }

  if (role == net::NetRole::Client) {
    int reply_ref = 0;
    // The reference is made before the write borrow, as no guard may be held across a call into
    // Lua.
    if (reply != 0) {
      lua_pushvalue(L, reply);
      reply_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    auto s = cell.write();
    // Each call uses up an id, with or without a reply: the first three take 1, 2 and 3, and if
    // only the second has a reply, pending_replies holds just 2.
    uint32_t id = take_call_id(*s);
    if (reply_ref != 0) s->pending_replies[id] = reply_ref;
    push_net_command(*s, net::command::Call{id, std::move(*name), std::move(*payload), opts->to});
    return 0;
  }

  if (to_server) {
    net::PeerInfo from;
    {
      // Name and payload are checked under one borrow before any handler runs. The client path
      // above makes neither check and queues the call as it is.
      auto s = cell.read();
      auto rpc = s->rpcs.find(*name);
      if (rpc == s->rpcs.end()) {
        return err(arg_error(args, 1, "name", fmt::format("no RPC \"{}\" (net.rpc registers one)", *name)));
      }
      if (!rpc->second.schema.empty()) {
        auto fits = s->schemas.check(rpc->second.schema, *payload);
        if (!fits) return err(arg_error(args, 2, "payload", fits.error().text()));
      }
      from = caller_peer(*s, me);
    }
    auto ran = run_rpc_handler(L, cell, *name, from, *payload);
    if (!ran) return err(std::move(ran).error());
    // run_reply needs a value on top, so a missing handler counts as a nil result.
    if (!*ran) lua_pushnil(L);
    if (reply != 0) {
      auto replied = run_reply(L, reply);
      if (!replied) return err(std::move(replied).error());
    }
    return 0;
  }

  // A host with me = 1 runs the handler here for "all" or peer 1, but not for peer 2. The command
  // is queued in all three cases.
  bool local_target = role != net::NetRole::Server && (opts->to.kind == Kind::All || opts->to.peer == me);
  if (!opts->reliable && reply != 0) {
    return err(arg_error(args, 3, "opts", "a one-shot call (reliable = false) has no reply"));
  }
  net::PeerInfo server;
  {
    // Queued before the local handler runs, so whatever that handler queues comes later in the
    // outbox, and its failure doesn't take this command back. Name and payload are copied, not
    // moved, because the handler still needs them.
    auto s = cell.write();
    if (opts->reliable) {
      push_net_command(*s, net::command::Call{0, *name, *payload, opts->to});
    } else {
      push_net_command(*s, net::command::Event{*name, *payload, opts->to, tick});
    }
    server = caller_peer(*s, 0);
  }
  if (local_target) {
    // The local handler sees peer 0 as its caller. Its result is dropped, and having no handler of
    // that name here is no error.
    auto ran = run_rpc_handler(L, cell, *name, server, *payload);
    if (!ran) return err(std::move(ran).error());
  }
  return 0;
}

}  // namespace quarlo::script
