// net_control.cpp: opening and leaving a session: start, host and join with their option tables, and
// leave. None of them touches the network: each queues its command for the bus pump, and the role
// stays "connecting" until the network plugin's session notice says what happened.
//
// Options are read in the table's own order and take effect as they are read; the first bad entry ends
// the call, keeping what earlier entries did, but no start, host or join is queued and the role stays.
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "ns/net/net_api.h"
#include "quarlo/core/number_text.h"
#include "quarlo/core/quoted_name.h"
#include "quarlo/core/utf8.h"
#include "quarlo/net/token.h"

namespace quarlo::script {
namespace {

// Counted in bytes and inclusive: a 64-byte room passes and a 65-byte one does not. The error text
// in net_join spells out 64 by itself, so the two change together.
constexpr size_t kMaxRoomBytes = 64;

// A Lua integer or float within lo..hi (NaN never is), as f64.
ArgResult<double> ranged_option_number(const CallArgs& args, int position, std::string_view key, int value, double lo,
                                       double hi) {
  lua_State* L = args.lua();
  // Checking the type first refuses a string such as "60", which lua_tonumber would otherwise
  // convert. NaN fails both comparisons below and ends in the same error as a number out of range.
  if (lua_type(L, value) == LUA_TNUMBER) {
    double x = lua_isinteger(L, value) ? static_cast<double>(lua_tointeger(L, value)) : lua_tonumber(L, value);
    if (x >= lo && x <= hi) return x;
  }
  return err(arg_error(args, position, "opts",
                       fmt::format("field \"{}\" expected a number in {}..{}", key, number_text(lo), number_text(hi))));
}

// A Lua integer within lo..hi; a float (even a whole one) is refused.
std::optional<int64_t> ranged_option_integer(lua_State* L, int value, int64_t lo, int64_t hi) {
  // True only for a value stored as an integer, so the string "7777" is refused as 7777.0 is.
  if (!lua_isinteger(L, value)) return std::nullopt;
  int64_t v = lua_tointeger(L, value);
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// A host or join asking for the session a reload goes on with goes on with it (only the first start of
// it goes out); any other opens a new session as asked, whatever the reload waited on.
void open_session(SessionCell& cell, net::NetCommand request, net::NetCommand command) {
  // One write borrow covers the comparison, the state change and the push.
  auto s = cell.write();
  if (s->resume != Resume::None && s->request == request) {
    go_on_with_session(*s);
    return;
  }
  s->resume = Resume::None;
  s->request = std::move(request);
  s->role = net::NetRole::Connecting;
  // Only ever raised here: a host asked for after a join leaves it set until on_session rewrites
  // it from the next session notice. It has to come before the push, which moves the command away.
  s->joining = s->joining || std::holds_alternative<net::command::Join>(command);
  push_net_command(*s, std::move(command));
}

}  // namespace

// Turns an option key into text without calling lua_tolstring on a number, since that would change
// the key in its stack slot and confuse a lua_next traversal still using it. Integer 1 gives "1";
// booleans, tables and other types are an error.
ArgResult<std::string> option_key_text(const CallArgs& args, int key_index) {
  lua_State* L = args.lua();
  int type = lua_type(L, key_index);
  if (type == LUA_TSTRING) return lua_text(L, key_index);
  if (type == LUA_TNUMBER) {
    if (lua_isinteger(L, key_index)) return std::to_string(lua_tointeger(L, key_index));
    return number_text_nan(lua_tonumber(L, key_index));
  }
  return err(call_error(args, fmt::format("option keys must be strings, got {}", lua_type_name(L, key_index))));
}

// The value must be a string: callers check the type first, because lua_tolstring rewrites a
// number in place and gives null for other types. The explicit length keeps embedded zero bytes,
// and bytes that are not valid UTF-8 are decoded lossily instead of failing.
std::string lua_text(lua_State* L, int index) {
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  std::span bytes(reinterpret_cast<const uint8_t*>(s), len);
  return utf8::valid(bytes) ? std::string(s, len) : utf8::decode_lossy(bytes);
}

std::string described_value(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNUMBER) {
    // Integers are printed as integers, as a double would lose digits of large ones:
    // 9007199254740993 would come out ending in 2.
    if (lua_isinteger(L, index)) return std::to_string(lua_tointeger(L, index));
    return number_text_nan(lua_tonumber(L, index));
  }
  return std::string(lua_type_name(L, index));
}

// Handles the options net_start and net_host share. True means the key was known and applied,
// false means it is not one of these, and an error means a known key had a bad value. On false the
// caller decides: net_start refuses the key, net_host goes on to port and max_peers.
ArgResult<bool> parse_start_opts(const CallArgs& args, int position, SessionCell& cell, std::string_view key,
                                 int value) {
  lua_State* L = args.lua();
  if (key == "send_hz") {
    auto hz = ranged_option_number(args, position, key, value, 1, 120);
    if (!hz) return err(hz.error());
    cell.write()->send_hz = *hz;
    return true;
  }
  if (key == "bandwidth") {
    auto bps = ranged_option_number(args, position, key, value, 0, 4294967295.0);
    if (!bps) return err(bps.error());
    // The fraction is cut, so 1500.9 becomes 1500 and 0.5 becomes 0. Converting a double outside
    // the uint32_t range is undefined, so the bounds must hold before the cast.
    auto bytes = static_cast<uint32_t>(std::clamp(std::trunc(*bps), 0.0, 4294967295.0));
    // Queued at once, so it stands in the queue ahead of the Start or Host command pushed after
    // the options are read.
    push_net_command(*cell.write(), net::command::SnapshotBandwidth{bytes});
    return true;
  }
  if (key == "delay") {
    auto delay = ranged_option_number(args, position, key, value, 0, 10);
    if (!delay) return err(delay.error());
    cell.write()->delay = *delay;
    return true;
  }
  if (key == "input") {
    if (lua_type(L, value) != LUA_TSTRING) {
      return err(arg_error(args, position, "opts", "field \"input\" expected a schema name"));
    }
    std::string name = lua_text(L, value);
    auto s = cell.write();
    // Looked up now, not when the session opens, so net.schema must have defined the name before
    // this call.
    if (s->schemas.get(name) == nullptr) {
      return err(arg_error(args, position, "opts",
                           fmt::format("field \"input\" names \"{}\", which no net.schema defined", name)));
    }
    // Copied first, because the next line moves the name into the command.
    s->input_schema = name;
    push_net_command(*s, net::command::InputSchema{std::move(name)});
    return true;
  }
  return false;
}

ArgResult<int> net_start(lua_State* L) {
  CallArgs args(L, "quarlo.net.start");
  SessionCell& cell = held_session(L);
  auto opts = arg_opt_table(args, 1, "opts");
  if (!opts) return err(opts.error());
  if (*opts) {
    auto read = for_each_option(args, **opts, [&](std::string_view key, int value) -> ArgResult<void> {
      auto known = parse_start_opts(args, 1, cell, key, value);
      if (!known) return err(known.error());
      if (!*known) {
        return err(arg_error(args, 1, "opts",
                             fmt::format("unknown field \"{}\" (expected send_hz, delay, input, bandwidth)", key)));
      }
      return {};
    });
    if (!read) return err(read.error());
  }
  // Borrowed only after the options are read, since parse_start_opts borrows the session itself
  // for each one.
  auto s = cell.write();
  // Unlike open_session, this compares no request: a plain start goes on with either kind of
  // session. Options given in this call have already taken effect by now.
  if (s->resume == Resume::Serving || s->resume == Resume::Joined) {
    go_on_with_session(*s);  // the session a reload waits on
    return 0;
  }
  s->role = net::NetRole::Connecting;
  push_net_command(*s, net::command::Start{declarations_hash(*s)});
  return 0;
}

ArgResult<int> net_host(lua_State* L) {
  CallArgs args(L, "quarlo.net.host");
  SessionCell& cell = held_session(L);
  auto opts = arg_opt_table(args, 1, "opts");
  if (!opts) return err(opts.error());
  // With no options the request is for port 7777 and 8 peers; each option read below overwrites
  // its own field.
  net::command::Host host{7777, 8, 0};
  if (*opts) {
    auto read = for_each_option(args, **opts, [&](std::string_view key, int value) -> ArgResult<void> {
      auto known = parse_start_opts(args, 1, cell, key, value);
      if (!known) return err(known.error());
      if (*known) return {};
      if (key == "port") {
        // Port 0 is accepted. The range check is what makes the narrowing to uint16_t lossless.
        auto port = ranged_option_integer(L, value, 0, 65535);
        if (!port) return err(arg_error(args, 1, "opts", "field \"port\" expected 0..65535"));
        host.port = static_cast<uint16_t>(*port);
        return {};
      }
      if (key == "max_peers") {
        auto peers = ranged_option_integer(L, value, 1, 1024);
        if (!peers) return err(arg_error(args, 1, "opts", "field \"max_peers\" expected 1..1024"));
        host.max_peers = static_cast<uint32_t>(*peers);
        return {};
      }
      return err(arg_error(
          args, 1, "opts",
          fmt::format("unknown field \"{}\" (expected port, max_peers, send_hz, delay, input, bandwidth)", key)));
    });
    if (!read) return err(read.error());
  }
  // Copied before build is filled in, so open_session compares requests without the declarations
  // hash. A script reloaded with changed declarations that asks for the same port and peers
  // therefore still matches its session.
  net::command::Host request = host;
  host.build = declarations_hash(*cell.read());
  open_session(cell, request, host);
  return 0;
}

ArgResult<int> net_join(lua_State* L) {
  CallArgs args(L, "quarlo.net.join");
  SessionCell& cell = held_session(L);
  auto addr = arg_string(args, 1, "addr");
  if (!addr) return err(addr.error());
  auto opts = arg_opt_table(args, 2, "opts");
  if (!opts) return err(opts.error());
  net::command::Join join;
  join.address = std::move(*addr);
  if (*opts) {
    auto read = for_each_option(args, **opts, [&](std::string_view key, int value) -> ArgResult<void> {
      // The type is checked before the name, so port = 7777 is reported as a field that expected a
      // string, not as an unknown field.
      if (lua_type(L, value) != LUA_TSTRING) {
        return err(arg_error(args, 2, "opts",
                             fmt::format("field \"{}\" expected string, got {}", key, lua_type_name(L, value))));
      }
      std::string* slot = key == "token" ? &join.token : key == "room" ? &join.room : key == "name" ? &join.name : nullptr;
      if (slot == nullptr) {
        return err(arg_error(args, 2, "opts", fmt::format("unknown field \"{}\" (expected token, room, name)", key)));
      }
      *slot = lua_text(L, value);
      return {};
    });
    if (!read) return err(read.error());
  }
  // An empty room counts as none given and skips the check. Anything else must be valid before the
  // join is queued.
  if (!join.room.empty() && !net::is_valid_net_name(join.room, kMaxRoomBytes)) {
    return err(arg_error(args, 2, "opts",
                         fmt::format("field \"room\" {} must be 1..=64 of A-Z a-z 0-9 _ -", quoted_name(join.room))));
  }
  // Taken before build is set, for the same reason as in net_host.
  net::command::Join request = join;
  join.build = declarations_hash(*cell.read());
  open_session(cell, std::move(request), std::move(join));
  return 0;
}

// Forgets the request and any reload in progress, so a later host or join with the same options
// opens a new session. The role is left alone: on_session changes it when the notice arrives, and
// then answers the calls still waiting for a reply.
ArgResult<int> net_leave(lua_State* L) {
  auto s = held_session(L).write();
  s->request.reset();
  s->resume = Resume::None;
  push_net_command(*s, net::command::Leave{});
  return 0;
}

}  // namespace quarlo::script
