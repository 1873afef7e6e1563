// net_bus.cpp: the pump after every frame and the net.in handler.
//
// The plugin and the script never call each other: commands go out in one net.out per instance and
// notices come back in net.in. A batch is applied when it arrives; the pump then runs again, so what the
// notices queued (replies, persisted data) is published in that dispatch and reaches the network plugin
// at the next one. The peer instances live in a list kept in the main Lua state's registry.
#include "ns/net/net_bus.h"

#include <lua.hpp>

#include <algorithm>
#include <new>
#include <optional>

#include <fmt/format.h>

#include "ns/net/net_api.h"
#include "ns/net/net_inbound.h"
#include "ns/net/net_tables.h"
#include "plugin_state.h"
#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"
#include "runtime.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

constexpr const char* kTarget = "quarlo_plugin_script::ns::net::bus";
constexpr const char* kPeersKey = "quarlo.net.peer_vms";
using PeerList = std::vector<PeerVm>;

int peers_gc(lua_State* L) {
  if (auto* list = static_cast<PeerList*>(lua_touserdata(L, 1))) list->~PeerList();
  return 0;
}

PeerList* peer_list(lua_State* L, bool create) {
  PeerList* list = nullptr;
  if (lua_getfield(L, LUA_REGISTRYINDEX, kPeersKey) == LUA_TUSERDATA) list = static_cast<PeerList*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (list || !create) return list;
  list = new (lua_newuserdatauv(L, sizeof(PeerList), 0)) PeerList();
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, peers_gc);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_REGISTRYINDEX, kPeersKey);
  return list;
}

// Logs a table's problem the first time this session meets that exact text.
void log_once(NetSession& s, bool error, std::string text) {
  if (!s.logged_errors.insert(text).second) return;
  if (error) {
    QLOG(Error, kTarget, "{}", text);
  } else {
    QLOG(Warn, kTarget, "{}", text);
  }
}

void add_commands(std::vector<std::pair<uint32_t, std::vector<net::NetCommand>>>& out, lua_State* L,
                  const NetSessionHandle& session, const StateHandle& state) {
  if (!session || !state) return;
  uint32_t endpoint = session->read()->endpoint;
  std::vector<net::NetCommand> commands = flush_table_patches(L, *session, state->time.elapsed);
  if (!commands.empty()) out.emplace_back(endpoint, std::move(commands));  // a quiet frame allocates nothing
}

int game_ref_of(const PeerVm& vm) { return vm.game_ref != 0 ? vm.game_ref : vm.runtime->game_ref(); }

// The Game table the plugin's own session calls back: under test, the game the last quarlo.test.load
// returned, so a game hears of its peers in a test as it does in the player.
int session_game_ref(const ScriptPlugin& p) {
  const TestState* test = p.state->test.get();
  return test && test->loaded_game != 0 ? test->loaded_game : p.runtime->game_ref();
}

}  // namespace

void register_peer_vm(lua_State* main, PeerVm vm) { peer_list(main, true)->push_back(std::move(vm)); }

void forget_peer_vms(lua_State* main, const std::vector<uint32_t>& endpoints) {
  PeerList* list = peer_list(main, false);
  if (!list) return;
  std::erase_if(*list, [&](const PeerVm& vm) {
    return vm.session && std::find(endpoints.begin(), endpoints.end(), vm.session->read()->endpoint) != endpoints.end();
  });
}

std::vector<PeerVm> peer_vms(lua_State* main) {
  PeerList* list = peer_list(main, false);
  return list ? *list : PeerList{};
}

bool endpoint_matches(SessionCell& cell, uint32_t endpoint) { return cell.read()->endpoint == endpoint; }

bool is_reliable_table(const ReplicatedTable& table) { return !table.snapshot; }

std::vector<net::NetCommand> flush_table_patches(lua_State* L, SessionCell& cell, double now) {
  // No finaliser of game code may run while the session is borrowed. Only reading and writing a
  // table can allocate in Lua, so the collector is paused from the first table on: restarting it
  // asks for a collection step at the next allocation, which a frame without tables never pays.
  std::optional<CollectorPause> pause;
  auto s = cell.write();
  std::vector<net::NetCommand> out;
  bool authority = s->role == net::NetRole::Server || s->role == net::NetRole::Host;
  // The room's clock goes with every frame whose time moved: the stamp a server sends its clients (on a
  // welcome and every clock pass) is then the time its game shows, not one up to a stamp period old.
  if (authority && now != s->last_clock_send) {
    s->last_clock_send = now;
    out.push_back(net::command::ServerClock{s->tick, now});
  }
  bool client = s->role == net::NetRole::Client;
  for (auto& [name, table] : s->tables) {
    if (!is_reliable_table(table)) continue;
    if (!authority && !(client && table.authority_owner)) continue;
    if (!pause) pause.emplace(L);
    bool resend = authority && table.resend;
    if (resend) {  // the peers' copies may hold what this session never sent: they start again from all of it
      table.sent = net::Table{};
      table.dirty_state.sent_is_read = false;
    }
    auto diff = diff_table(L, table, name, !authority, s->me);
    if (!diff) {
      log_once(*s, true, fmt::format("[net] {}; table {} is not sent until it is fixed", diff.error(), name));
      continue;
    }
    for (const net::ItemKey& key : diff->owner_changes) {
      log_once(*s, false,
               fmt::format("[net] {} item {}: its owner field no longer names this peer; only the server changes "
                           "owners, so the item is not sent",
                           name, item_key_text(key)));
    }
    if (!diff->undo.empty()) {
      // Raw writes under the paused collector: no game code runs while the session is borrowed. Only
      // a failed allocation stops them, and the next flush finds the same items and tries again.
      (void)write_patch_to_lua(L, table.table_ref, table.key, diff->undo);
      if (table.dirty) {
        mark_touched(table.dirty_state, std::nullopt);
        table.dirty_state.sent_is_read = false;
      }
    }
    if (resend) {
      table.resend = false;
      diff->ops.insert(diff->ops.begin(), net::PatchOp::reset());
    }
    if (!diff->ops.empty()) out.push_back(net::command::Patch{name, std::move(diff->ops)});
  }
  for (net::NetCommand& command : s->outbox) out.push_back(std::move(command));
  s->outbox.clear();
  return out;
}

void publish_net_out(PluginContext& ctx, uint32_t endpoint, const std::vector<net::NetCommand>& commands) {
  if (commands.empty()) return;
  ctx.bus().publish(net::kNetOutKind, net::encode_net_out(endpoint, commands));
}

void net_bus_pump(PluginContext& ctx) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  if (!p.runtime || !p.state) return;
  lua_State* L = p.runtime->lua();
  std::vector<std::pair<uint32_t, std::vector<net::NetCommand>>> outgoing;
  add_commands(outgoing, L, net_state_of(L), p.state);
  for (const PeerVm& vm : peer_vms(L)) add_commands(outgoing, vm.runtime->lua(), vm.session, vm.state);
  for (const auto& [endpoint, commands] : outgoing) publish_net_out(ctx, endpoint, commands);
}

void decode_net_in(void* data, const BusEvent& event) {
  PluginContext& ctx = PluginContext::from(data);
  auto batch = net::decode_net_in(event.payload());
  if (!batch) {
    std::string text = batch.error().log_text();
    if (!text.empty()) QLOG(Warn, kTarget, "{}", text);
    return;
  }
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  if (!p.runtime || !p.state) return;
  lua_State* L = p.runtime->lua();
  NetSessionHandle main = net_state_of(L);
  if (main && endpoint_matches(*main, batch->endpoint)) {
    StateHandle state = p.state;
    for (const ScriptError& e : apply_notices(L, *main, session_game_ref(p), batch->notices, state->time.elapsed)) {
      report_script_error(p, e);
    }
  } else {
    for (const PeerVm& vm : peer_vms(L)) {
      if (!vm.session || !endpoint_matches(*vm.session, batch->endpoint)) continue;
      std::vector<ScriptError> errors =
          apply_notices(vm.runtime->lua(), *vm.session, game_ref_of(vm), batch->notices, vm.state->time.elapsed);
      auto s = vm.session->write();
      for (ScriptError& e : errors) s->callback_errors.push_back(std::move(e));
      break;
    }
  }
  net_bus_pump(ctx);
}

}  // namespace quarlo::script
