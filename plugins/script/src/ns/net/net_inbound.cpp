// net_inbound.cpp: applying the notices of one net.in batch to one script instance.
//
// Each notice runs inside one protected call, so any Lua error of it (a callback, a reply function, a
// conversion, Lua's own memory error) ends that notice only. The session is borrowed around its own
// reads and writes and never while game code runs: records for the game are copied out first.
#include "ns/net/net_inbound.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ns/net/net_api.h"
#include "ns/net/net_callers.h"
#include "ns/net/net_events.h"
#include "ns/net/net_tables.h"
#include "ns/net/net_values.h"
#include "quarlo/core/quoted_name.h"
#include "quarlo/log/log.h"

namespace quarlo::script {
namespace {

constexpr const char* kTarget = "quarlo_plugin_script::ns::net::inbound";

namespace n = net::notice;

[[noreturn]] void raise(lua_State* L, ScriptError e) {
  push_script_error(L, e);
  lua_error(L);
  std::abort();  // lua_error does not return
}

void raise_if(lua_State* L, Result<void, ScriptError> r) {
  if (!r) raise(L, std::move(r).error());
}

// Calls a peer callback (peer_joined, peer_left) with the peer's record and `reason` when given.
void call_peer_callback(lua_State* L, SessionCell& cell, int game_ref, const char* field, const net::PeerInfo& peer,
                        const std::string* reason) {
  PeerRecord record = build_peer_record(*cell.read(), peer);
  push_peer_record(L, record);
  if (reason) lua_pushlstring(L, reason->data(), reason->size());
  raise_if(L, call_game_fn(L, game_ref, field, reason ? 2 : 1, false));
  lua_pop(L, 1);
}

bool has_authority(SessionCell& cell) { return net::role_is_authority(cell.read()->role); }

constexpr const char* kSessionEnded = "the session ended";

// Calls every reply function in `refs` (registry references, released here) with (nil, "the session
// ended"), each in a protected call of its own, so one that raises keeps none of the others from their
// answer; the first error is raised once all have run.
void answer_ended_calls(lua_State* L, const std::vector<int>& refs) {
  std::optional<ScriptError> first;
  for (int ref : refs) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    lua_pushnil(L);
    lua_pushstring(L, kSessionEnded);
    if (auto called = protected_call(L, 2, 0); !called && !first) first = std::move(called).error();
  }
  if (first) raise(L, std::move(*first));
}

void on_session(lua_State* L, SessionCell& cell, const n::Session& m) {
  std::vector<int> unanswered;  // the calls of a session that ends here, in the order they were made
  {
    auto s = cell.write();
    if (m.role != net::NetRole::Connecting) s->peers.clear();
    if (!m.message.empty()) {
      QLOG(Warn, kTarget, "[net] {} -> {}: {}", net::role_name(s->role), net::role_name(m.role),
           printable_text(m.message));
    }
    if (m.role == net::NetRole::Offline && s->role != net::NetRole::Offline) {
      for (const auto& [id, ref] : s->pending_replies) unanswered.push_back(ref);
      s->pending_replies.clear();
    }
    s->joining = m.role == net::NetRole::Connecting;
    if (m.role == net::NetRole::Offline) s->resume = Resume::None;  // nothing runs for a reload to go on with
    if (m.role == net::NetRole::Client) {
      s->client = ClientState(s->client.step);
      s->local_peer_heard = false;  // a client's game hears of no peer; its tables follow the server's
    }
    // A session's server starts with no snapshot tables: the next command carries each one whole.
    for (auto& [name, table] : s->tables) table.captured.reset();
    s->role = m.role;
    s->me = m.me;
    s->room = m.room;
    s->status_text = m.message;
  }
  answer_ended_calls(L, unanswered);
}

// This process's own player (peer 1 offline and hosting alike) is one peer to the game: moving from
// offline to hosting, or back after a leave, announces it again, but the game hears of it once.
void on_peer_joined(lua_State* L, SessionCell& cell, int game_ref, const n::PeerJoined& m) {
  bool tell = false;
  {
    auto s = cell.write();
    s->peers[m.peer.id] = m.peer;
    if (!net::role_is_authority(s->role)) return;
    bool own = s->role != net::NetRole::Server && m.peer.id == s->me;
    tell = !own || !std::exchange(s->local_peer_heard, true);
  }
  if (tell) call_peer_callback(L, cell, game_ref, "peer_joined", m.peer, nullptr);
}

void on_peer_left(lua_State* L, SessionCell& cell, int game_ref, const n::PeerLeft& m) {
  net::PeerInfo peer;
  {
    auto s = cell.write();
    s->peer_inputs.erase(m.id);
    s->interest.erase(m.id);
    std::erase_if(s->snapshot_peers, [&](const auto& entry) { return entry.first.second == m.id; });
    peer = caller_peer(*s, m.id);
    s->peers.erase(m.id);
    if (m.id == s->me) s->local_peer_heard = false;
  }
  if (has_authority(cell)) call_peer_callback(L, cell, game_ref, "peer_left", peer, &m.reason);
}

void on_call(lua_State* L, SessionCell& cell, const n::Call& m) {
  net::PeerInfo from = caller_peer(*cell.read(), m.from);
  auto ran = run_rpc_handler(L, cell, m.name, from, m.payload);
  if (has_authority(cell) && m.id != 0) {
    net::command::Reply reply{m.from, m.id, false, {}};
    if (!ran) {
      reply.value = fmt::format("rpc \"{}\" failed on the server", m.name);
    } else {
      NetValueResult value = *ran ? lua_to_net_value(L, -1, "the reply") : NetValueResult(net::NetValue());
      if (value) {
        reply.ok = true;
        reply.value = std::move(*value);
      } else {
        reply.value = fmt::format("rpc \"{}\": {}", m.name, value.error());
      }
    }
    push_net_command(*cell.write(), std::move(reply));
  }
  if (!ran) raise(L, std::move(ran).error());
  if (*ran) lua_pop(L, 1);
}

void on_reply(lua_State* L, SessionCell& cell, const n::Reply& m) {
  int ref = 0;
  {
    auto s = cell.write();
    if (auto it = s->pending_replies.find(m.id); it != s->pending_replies.end()) {
      ref = it->second;
      s->pending_replies.erase(it);
    }
  }
  if (!m.ok) {
    const std::string* why = m.value.as_str();
    QLOG(Warn, kTarget, "[net] call {} failed: {}", m.id, why ? printable_text(*why) : std::string("?"));
  }
  if (ref == 0) return;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
  if (!m.ok) lua_pushnil(L);
  net_value_to_lua(L, m.value);
  lua_call(L, m.ok ? 1 : 2, 0);
}

void on_persist_request(lua_State* L, SessionCell& cell, int game_ref) {
  raise_if(L, call_game_fn(L, game_ref, "persist", 0, false));
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  NetValueResult data = lua_to_net_value(L, -1, "Game.persist's result");
  lua_pop(L, 1);
  if (!data) {
    ScriptError e;
    e.message = std::move(data).error();
    raise(L, std::move(e));
  }
  push_net_command(*cell.write(), net::command::PersistData{std::move(*data)});
}

// One server clock stamp into the client's estimate, the clock made with the step in force at its first.
void sample_clock(ClientState& client, uint64_t tick, double time, double now, double rtt) {
  if (!client.clock.synced()) client.clock = net::ClockSync(client.step);
  client.clock.sample(tick, time, now, rtt);
}

// A clock stamp is the estimate's one source in a session without snapshots; on a client it feeds the
// estimate as a snapshot does. The stamp itself stays for the time query of any other role.
void on_clock(SessionCell& cell, const n::Clock& m, double now) {
  auto s = cell.write();
  s->clock_stamp = ClockStamp{m.tick, m.time, now};
  if (s->role == net::NetRole::Client) sample_clock(s->client, m.tick, m.time, now, m.rtt);
}

void on_snapshot(SessionCell& cell, const n::Snapshot& m, double now) {
  auto s = cell.write();
  ClientState& client = s->client;
  sample_clock(client, m.tick, m.time, now, m.rtt);
  ++client.snapshots_received;
  client.snapshot_bytes += m.bytes;
  client.lead = m.lead;
  // The notice holds what changed since the last one; the snapshot is the state kept from that one with
  // the changes written in, sharing every unchanged record with the snapshots before it.
  net::apply_snapshot_changes(client.received_state, m);
  ClientSnapshot snap{m.tick, m.time, {}, {}};
  for (const auto& [name, t] : client.received_state) {
    snap.tables.emplace(name, t.table);
    if (std::any_of(t.ticks.begin(), t.ticks.end(), [&](uint64_t tick) { return tick != m.tick; })) {
      snap.ticks.emplace(name, t.ticks);
    }
  }
  client.received.push_back(std::move(snap));
}

void dispatch(lua_State* L, SessionCell& cell, int game_ref, const net::NetNotice& notice, double now) {
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, n::Session>) {
          on_session(L, cell, m);
        } else if constexpr (std::is_same_v<T, n::PeerJoined>) {
          on_peer_joined(L, cell, game_ref, m);
        } else if constexpr (std::is_same_v<T, n::PeerLeft>) {
          on_peer_left(L, cell, game_ref, m);
        } else if constexpr (std::is_same_v<T, n::Patch>) {
          auto applied = apply_patch_to_table(L, cell, m.patch.table, m.patch.ops);
          if (!applied) raise(L, std::move(applied).error());
        } else if constexpr (std::is_same_v<T, n::Call>) {
          on_call(L, cell, m);
        } else if constexpr (std::is_same_v<T, n::Reply>) {
          on_reply(L, cell, m);
        } else if constexpr (std::is_same_v<T, n::Clock>) {
          on_clock(cell, m, now);
        } else if constexpr (std::is_same_v<T, n::Stats>) {
          cell.write()->link_stats[m.peer] = PeerLink{m.rtt, m.loss, m.down_bps, m.up_bps, m.snapshot_bps, m.dropped};
        } else if constexpr (std::is_same_v<T, n::PersistRequest>) {
          on_persist_request(L, cell, game_ref);
        } else if constexpr (std::is_same_v<T, n::Restore>) {
          net_value_to_lua(L, m.data);
          raise_if(L, call_game_fn(L, game_ref, "restore", 1, false));
          lua_pop(L, 1);
        } else if constexpr (std::is_same_v<T, n::PeerInputs>) {
          auto s = cell.write();
          s->peer_inputs[m.peer].insert(m.tick, m.inputs, s->tick);
        } else if constexpr (std::is_same_v<T, n::Snapshot>) {
          on_snapshot(cell, m, now);
        } else if constexpr (std::is_same_v<T, n::Event>) {
          queue_net_event(*cell.write(), PendingEvent{m.tick, m.name, m.payload});
        }
      },
      notice);
}

}  // namespace

Result<void, ScriptError> handle_notice(lua_State* L, SessionCell& cell, int game_ref, const net::NetNotice& notice,
                                        double now) {
  return run_protected(L, [&] { dispatch(L, cell, game_ref, notice, now); });
}

std::vector<ScriptError> apply_notices(lua_State* L, SessionCell& cell, int game_ref,
                                       const std::vector<net::NetNotice>& notices, double now) {
  std::vector<ScriptError> errors;
  for (const net::NetNotice& notice : notices) {
    auto handled = handle_notice(L, cell, game_ref, notice, now);
    if (!handled) errors.push_back(std::move(handled).error());
  }
  return errors;
}

}  // namespace quarlo::script
