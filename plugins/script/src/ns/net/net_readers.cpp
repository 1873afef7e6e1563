// net_readers.cpp: the session's readers (role, me, room, is_server, peers, stats, time, tick,
// replaying), the records they build, and the small writers schema, input, input_of, interest and
// touch. Readers take a shared borrow for their call; nothing here runs game code under a borrow.
#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ns/net/net_api.h"
#include "ns/net/net_events.h"
#include "ns/net/net_types.h"
#include "ns/net/net_values.h"
#include "quarlo/net/input.h"
#include "script_state.h"
#include "table_fields.h"

namespace quarlo::script {
namespace {

// Argument n as a peer id: an integer in 0..4294967295.
ArgResult<uint32_t> peer_id_arg(const CallArgs& args, int n) {
  auto id = arg_integer(args, n, "peer");
  if (!id) return err(id.error());
  // The range is tested on the 64-bit integer before narrowing; otherwise 4294967296 would wrap to
  // peer 0.
  if (*id < 0 || *id > UINT32_MAX) return err(arg_error(args, n, "peer", fmt::format("expected a peer id, got {}", *id)));
  return static_cast<uint32_t>(*id);
}

// Field `name` of the circle at `table`: an integer or a finite float.
ArgResult<double> required_number_field(const CallArgs& args, int table, const char* name) {
  lua_State* L = args.lua();
  lua_getfield(L, table, name);
  std::optional<double> v;
  // Both branches look at the actual Lua type, so a numeric string such as "5" is refused instead
  // of converted. NaN and the infinities leave v empty as well.
  if (lua_isinteger(L, -1)) {
    v = static_cast<double>(lua_tointeger(L, -1));
  } else if (lua_type(L, -1) == LUA_TNUMBER && std::isfinite(lua_tonumber(L, -1))) {
    v = lua_tonumber(L, -1);
  }
  // The type name is taken while the value is still on top of the stack; after the pop, index -1
  // would be something else.
  std::string got(lua_type_name(L, -1));
  lua_pop(L, 1);
  if (!v) return err(arg_error(args, 2, "circle", fmt::format("field \"{}\" expected a number, got {}", name, got)));
  return *v;
}

}  // namespace

// A peer without link statistics gets a round trip of 0. On a session with the Server role no
// record is marked local, even if the ids match.
PeerRecord build_peer_record(const NetSession& session, const net::PeerInfo& peer) {
  auto link = session.link_stats.find(peer.id);
  return {peer, link == session.link_stats.end() ? 0.0 : link->second.rtt,
          peer.id == session.me && session.role != net::NetRole::Server};
}

void push_peer_record(lua_State* L, const PeerRecord& record) {
  lua_createtable(L, 0, 6);
  set_integer_field(L, "id", record.info.id);
  set_string_field(L, "user", record.info.user);
  set_string_field(L, "name", record.info.name);
  set_string_field(L, "room", record.info.room);
  set_number_field(L, "rtt", record.rtt);
  lua_pushboolean(L, record.is_local);
  lua_setfield(L, -2, "is_local");
}

// Only the link figures and the input misses depend on the peer; the other counters describe this
// session's own client state whichever peer is asked for. A peer without an entry keeps the
// record's defaults.
StatsRecord build_stats_record(const NetSession& session, uint32_t peer) {
  StatsRecord r;
  if (auto link = session.link_stats.find(peer); link != session.link_stats.end()) r.link = link->second;
  const ClientState& client = session.client;
  // Corrections of size 0 count as reconciles but not as corrections: sizes 0, 0.2, 0 and 1.5 give
  // corrections = 2 and reconciles = 4.
  r.corrections = static_cast<uint64_t>(
      std::count_if(client.corrections.begin(), client.corrections.end(), [](double c) { return c > 0; }));
  r.reconciles = client.corrections.size();
  ClientState::CorrectionStats stats = client.correction_stats();
  r.max_correction = stats.max;
  r.p99_correction = stats.p99;
  r.snapshots = client.snapshots_received;
  r.jumps = client.jumps;
  r.max_jump = client.max_jump;
  if (auto inputs = session.peer_inputs.find(peer); inputs != session.peer_inputs.end()) r.input_misses = inputs->second.misses;
  return r;
}

void push_stats_record(lua_State* L, const StatsRecord& r) {
  lua_createtable(L, 0, 15);
  set_number_field(L, "rtt", r.link.rtt);
  set_number_field(L, "loss", r.link.loss);
  set_number_field(L, "down_bps", r.link.down_bps);
  set_number_field(L, "up_bps", r.link.up_bps);
  set_integer_field(L, "rpc_dropped", r.link.rpc_dropped);
  set_integer_field(L, "corrections", r.corrections);
  set_integer_field(L, "reconciles", r.reconciles);
  set_number_field(L, "max_correction", r.max_correction);
  set_number_field(L, "p99_correction", r.p99_correction);
  set_integer_field(L, "snapshots", r.snapshots);
  set_number_field(L, "snapshot_bps", r.link.snapshot_bps);
  set_integer_field(L, "jumps", r.jumps);
  set_number_field(L, "max_jump", r.max_jump);
  set_integer_field(L, "input_misses", r.input_misses);
}

// The marks are in one of two states: the whole table marked with an empty set, or a set of single
// item addresses. An absent item means the whole table.
void mark_touched(DirtyState& marks, std::optional<const void*> item) {
  if (!item) {
    marks.all_marked = true;
    marks.marked.clear();
    return;
  }
  // Under a whole-table mark a single item adds nothing, and skipping it keeps the set empty.
  if (marks.all_marked) return;
  marks.marked.insert(*item);
  // Bounds the set when many items are touched between reads. With 100 items last read the limit
  // is 1424, so the 1425th stored address turns the set into a whole-table mark.
  if (marks.marked.size() > 4 * marks.items_last_read + 1024) {
    marks.all_marked = true;
    marks.marked.clear();
  }
}

ArgResult<int> net_role(lua_State* L) {
  net::NetRole role = held_session(L).read()->role;  // the borrow ends before Lua allocates
  lua_pushstring(L, net::role_name(role));
  return 1;
}

ArgResult<int> net_me(lua_State* L) {
  lua_pushinteger(L, held_session(L).read()->me);
  return 1;
}

ArgResult<int> net_room(lua_State* L) {
  // The name is copied out so the borrow has ended when Lua allocates the string.
  std::string room = held_session(L).read()->room;
  lua_pushlstring(L, room.data(), room.size());
  return 1;
}

ArgResult<int> net_is_server(lua_State* L) {
  lua_pushboolean(L, net::role_is_authority(held_session(L).read()->role));
  return 1;
}

// Records are copied under the borrow and turned into Lua tables after it. Allocating can start
// the collector, whose finalisers may run game code that calls back into the session.
ArgResult<int> net_peers(lua_State* L) {
  std::vector<PeerRecord> records;
  {
    auto s = held_session(L).read();
    records.reserve(s->peers.size());
    for (const auto& [id, peer] : s->peers) records.push_back(build_peer_record(*s, peer));
  }
  lua_createtable(L, static_cast<int>(records.size()), 0);
  lua_Integer i = 0;
  for (const PeerRecord& record : records) {
    push_peer_record(L, record);
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

ArgResult<int> net_stats(lua_State* L) {
  CallArgs args(L, "quarlo.net.stats");
  std::optional<uint32_t> peer;
  if (arg_present(args, 1)) {
    auto id = peer_id_arg(args, 1);
    if (!id) return err(id.error());
    peer = *id;
  }
  StatsRecord record;
  {
    auto s = held_session(L).read();
    // Without an argument a client reads the entry under id 0, and other roles the one under their
    // own id.
    record = build_stats_record(*s, peer.value_or(s->role == net::NetRole::Client ? 0 : s->me));
  }
  push_stats_record(L, record);
  return 1;
}

ArgResult<int> net_time(lua_State* L) {
  double t = script_state(L).time.elapsed;
  {
    auto s = held_session(L).read();
    if (s->role == net::NetRole::Client) {
      // Until the clock is synced, the last stamp is carried forward by local time: a stamp of
      // server 50 at local 10 gives 52 when the local time is 12. Roles other than Client return
      // their own elapsed time.
      t = s->client.clock.synced() ? s->client.clock.server_time(t)
                                   : s->clock_stamp.server_time + (t - s->clock_stamp.local_time);
    }
  }
  lua_pushnumber(L, t);
  return 1;
}

ArgResult<int> net_tick(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(held_session(L).read()->tick));
  return 1;
}

ArgResult<int> net_replaying(lua_State* L) {
  lua_pushboolean(L, held_session(L).read()->replaying);
  return 1;
}

ArgResult<int> net_schema(lua_State* L) {
  CallArgs args(L, "quarlo.net.schema");
  // Parsing works on the Lua stack and can fail, so it is finished before the write borrow is
  // taken.
  auto schema = parse_schema_fields(args);
  if (!schema) return err(schema.error());
  auto s = held_session(L).write();
  // The command takes its copy first, because the define below moves the schema away.
  push_net_command(*s, net::command::SchemaDef{*schema});
  s->schemas.define(std::move(*schema));
  return 0;
}

// Nil clears the input. A refused value returns before the final store, so the input set earlier
// stays in force.
ArgResult<int> net_input(lua_State* L) {
  CallArgs args(L, "quarlo.net.input");
  std::optional<net::NetValue> input;
  switch (args.type(1)) {
    case LUA_TNIL:
      break;
    case LUA_TTABLE: {
      NetValueResult value = lua_to_net_value(L, args.index(1), "the input");
      if (!value) return err(arg_error(args, 1, "t", value.error()));
      // Refused where the game gives it, as the authority would refuse it.
      Result<void> fit = [&] {
        // The shared borrow lives inside this lambda, so it is gone before the error is built and
        // before the write borrow below.
        auto s = held_session(L).read();
        return net::check_input(s->schemas, s->input_schema, *value);
      }();
      if (!fit) return err(arg_error(args, 1, "t", fit.error()));
      input = std::move(*value);
      break;
    }
    default:
      return err(arg_error(args, 1, "t",
                           fmt::format("expected a record of input fields, got {}", lua_type_name(L, args.index(1)))));
  }
  held_session(L).write()->input = std::move(input);
  return 0;
}

ArgResult<int> net_input_of(lua_State* L) {
  CallArgs args(L, "quarlo.net.input_of");
  auto id = arg_integer(args, 1, "peer");
  if (!id) return err(id.error());
  std::optional<net::NetValue> found;
  {
    auto s = held_session(L).read();
    // An id outside the peer range gives nil here and not an error, unlike the calls that use
    // peer_id_arg. A client gets nil for every id.
    if (s->role != net::NetRole::Client && *id >= 0 && *id <= UINT32_MAX) {
      auto peer = static_cast<uint32_t>(*id);
      if (auto it = s->tick_inputs.find(peer); it != s->tick_inputs.end()) {
        // Copied, because the conversion to Lua happens after the borrow has ended, when the entry
        // may change.
        found = it->second;
      } else {
        found = own_input_fallback(peer, *s);
      }
    }
  }
  if (!found) {
    lua_pushnil(L);
  } else {
    net_value_to_lua(L, *found);
  }
  return 1;
}

ArgResult<int> net_interest(lua_State* L) {
  CallArgs args(L, "quarlo.net.interest");
  auto peer = peer_id_arg(args, 1);
  if (!peer) return err(peer.error());
  auto circle = arg_opt_table(args, 2, "circle");
  if (!circle) return err(circle.error());
  // Leaving the circle out, or giving nil, removes the peer's entry; removing one that does not
  // exist does nothing.
  if (!*circle) {
    held_session(L).write()->interest.erase(*peer);
    return 0;
  }
  // All three fields are read before the session is borrowed, since a field read may run a
  // metamethod of the game's table. One bad field leaves the earlier circle unchanged.
  auto x = required_number_field(args, **circle, "x");
  if (!x) return err(x.error());
  auto y = required_number_field(args, **circle, "y");
  if (!y) return err(y.error());
  auto radius = required_number_field(args, **circle, "radius");
  if (!radius) return err(radius.error());
  // A negative radius is stored as 0, so -5 gives a circle of a single point.
  held_session(L).write()->interest[*peer] = net::Circle{*x, *y, std::max(0.0, *radius)};
  return 0;
}

ArgResult<int> net_touch(lua_State* L) {
  CallArgs args(L, "quarlo.net.touch");
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  std::optional<const void*> item;
  if (args.type(2) == LUA_TTABLE) {
    // The item is identified by its address alone, so a copy with equal fields counts as a
    // different item.
    item = lua_topointer(L, args.index(2));
  } else if (args.type(2) != LUA_TNIL) {
    return err(arg_error(args, 2, "item",
                         fmt::format("expected an item (a table) or nil, got {}", lua_type_name(L, args.index(2)))));
  }
  auto s = held_session(L).write();
  auto table = s->tables.find(*name);
  if (table == s->tables.end()) {
    return err(arg_error(args, 1, "name", fmt::format("no replicated table \"{}\" (net.replicate binds one)", *name)));
  }
  // On a table declared without the dirty option the call succeeds and records nothing, so game
  // code need not know how the table was bound.
  if (table->second.dirty) mark_touched(table->second.dirty_state, item);
  return 0;
}

}  // namespace quarlo::script
