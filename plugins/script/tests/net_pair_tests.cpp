// Two Lua states of one game in one process, over the network plugin's simulated network: the script
// plugin's own game is the server (endpoint 0) and a second Lua state, registered with the pump as a
// peer instance, joins it (endpoint 1). Both run the same file; they share state only through the
// ordinary net.out and net.in traffic on one bus.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "game_dir.h"
#include "load.h"
#include "lua_eval.h"
#include "ns/net/net_bus.h"
#include "ns/net/net_events.h"
#include "plugin_state.h"
#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"
#include "quarlo/net/bus.h"
#include "quarlo/net_plugin/net_plugin.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"
#include "runtime.h"

namespace quarlo::script {
namespace {

using testing::GameDir;
namespace c = net::command;

constexpr float kDt = 1.0f / 60.0f;

const char* kGame = R"(quarlo = require('quarlo')
net = quarlo.net
log = {}
local function note(s) log[#log + 1] = s end
state = {}
units = {}
items = {}
kept_items = items
big = {}
net.schema('Add', {a = net.int(0, 100), b = net.int(0, 100)})
net.replicate('state', state)
net.replicate('units', units, {key = 'id', owner = 'owner', authority = 'owner'})
net.replicate('items', items, {key = 'id'})
net.replicate('big', big, {key = 'id', dirty = true})
net.rpc('add', function(from, p) return p.a + p.b end, {schema = 'Add'})
net.rpc('secret', function() return 1 end)
net.rpc('flash', function(from, p) note('flash ' .. p.n) end)
local Game = {}
function Game.load() net.start() end
function Game.peer_joined(p)
  note('joined ' .. p.name)
  units[#units + 1] = {id = #units + 1, owner = p.id, hp = 10}
end
function Game.peer_left(p, why) note('left ' .. p.name) end
function Game.update(dt)
  if net.is_server() then state.frame = (state.frame or 0) + 1 end
end
function answer(v, why) note(tostring(v) .. ' ' .. tostring(why)) end
return Game
)";

net::SimLaunch sim_launch(net::SimLaunch::Kind kind) {
  net::SimLaunch l;
  l.kind = kind;
  l.network = 3;
  l.seed = 9;
  l.max_peers = 4;
  l.server = 0;
  l.name = "bob";
  return l;
}

class NetPair : public ::testing::Test {
 protected:
  void SetUp() override {
    net_plugin::set_launch(net_plugin::LaunchRequest{"pair", "0.0.0.0", {}});
    net_plugin::net_plugin_api(net_api_);
    net_ctx_.set_state(net_api_.new_state());
    net_api_.init(net_ctx_);
    net_api_.on_load(net_ctx_);
    // The server's launch record goes ahead of the Start its Game.load queues.
    bus_->publish(net::kNetOutKind, net::encode_net_out(0, {c::Launch{sim_launch(net::SimLaunch::Kind::Server)}}));
    host_dir_.write("main.lua", kGame);
    ScriptConfig config(host_dir_.root());
    config.entry = "main.lua";
    configure(config);
    script_plugin_desc(script_api_);
    script_ctx_.set_state(script_api_.new_state());
    script_api_.init(script_ctx_);
    script_api_.on_load(script_ctx_);
    ASSERT_TRUE(plugin().runtime) << plugin().last_error;

    client_dir_.write("main.lua", kGame);
    ScriptConfig client_config(client_dir_.root());
    client_config.entry = "main.lua";
    auto loaded = load_game(client_config, nullptr);
    ASSERT_TRUE(loaded);
    client_.runtime = std::shared_ptr<ScriptRuntime>(std::move(loaded->runtime));
    client_.state = loaded->state;
    client_.session = net_state_of(client_lua());
    {
      auto s = client_.session->write();
      s->endpoint = 1;
      s->outbox.insert(s->outbox.begin(), c::Launch{sim_launch(net::SimLaunch::Kind::Client)});
    }
    register_peer_vm(host_lua(), client_);
    ASSERT_TRUE(run_until([&] { return client("return net.role()") == "ok: client"; }));
  }

  void TearDown() override {
    script_api_.shutdown(script_ctx_);
    bus_->dispatch();
    net_api_.shutdown(net_ctx_);
  }

  // One host frame: the dispatch, the network plugin's step, the peer's game frame (as the harness
  // steps it), then the game's own frame, whose flush runs the pump for both.
  void frame() {
    bus_->dispatch();
    net_api_.pre_update(net_ctx_, kDt);
    script_api_.pre_update(script_ctx_, kDt);
    client_.state->time.elapsed += kDt;
    auto updated = call_game_callback(*client_.runtime, "update", double{kDt});
    ASSERT_TRUE(updated) << to_string(updated.error());
    script_api_.update(script_ctx_, kDt);
    net_api_.update(net_ctx_, kDt);
  }
  template <class Pred>
  bool run_until(Pred pred, int frames = 600) {
    for (int i = 0; i < frames && !pred(); ++i) frame();
    return pred();
  }

  ScriptPlugin& plugin() { return script_ctx_.state<ScriptPlugin>(); }
  lua_State* host_lua() { return plugin().runtime->lua(); }
  lua_State* client_lua() { return client_.runtime->lua(); }
  std::string host(std::string_view code) { return testing::eval(host_lua(), code); }
  std::string client(std::string_view code) { return testing::eval(client_lua(), code); }
  std::string take(lua_State* L) {
    std::string r = testing::eval(L, "local s = table.concat(log, '|') log = {} return s");
    return r.starts_with("ok: ") ? r.substr(4) : r;
  }

  log::ScopedCapture log_;
  std::shared_ptr<Bus> bus_ = std::make_shared<Bus>();
  PluginContext script_ctx_{1, bus_};
  PluginContext net_ctx_{2, bus_};
  PluginApi script_api_, net_api_;
  GameDir host_dir_, client_dir_;
  PeerVm client_;
};

TEST_F(NetPair, TheServerSeesTheJoinAndTheClientSeesTheServersWrites) {
  EXPECT_EQ(take(host_lua()), "joined bob");
  EXPECT_EQ(host("return net.role(), #net.peers()"), "ok: server, 1");
  ASSERT_TRUE(run_until([&] { return client("return state.frame ~= nil and units[1] ~= nil") == "ok: true"; }));
  std::string before = client("return state.frame");
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_NE(client("return state.frame"), before);
  EXPECT_EQ(client("return units[1].id, units[1].hp, units[1].owner == net.me()"), "ok: 1, 10, true");
  EXPECT_TRUE(client_.session->read()->callback_errors.empty());

  ASSERT_EQ(client("net.leave()"), "ok:");
  ASSERT_TRUE(run_until([&] { return host("return #net.peers()") == "ok: 0"; }));
  EXPECT_EQ(take(host_lua()), "left bob");
}

TEST_F(NetPair, CallsGetTheServersAnswerOrTheRefusal) {
  ASSERT_EQ(client("net.call('add', {a = 2, b = 3}, {reply = answer}) net.call('secret', nil, {reply = answer})"), "ok:");
  ASSERT_TRUE(run_until([&] { return client("return #log") == "ok: 2"; }));
  EXPECT_EQ(take(client_lua()),
            "nil rpc \"secret\" has no schema; clients may call only RPCs registered with one|5 nil");
}

TEST_F(NetPair, ReliableListsArriveInKeyOrderAndStayContiguous) {
  ASSERT_EQ(host("items[1] = {id = 3, v = 'x'} items[2] = {id = 'a'} items[3] = {id = -1.0} items[4] = nil"), "ok:");
  auto ids = "local s = {} for _, it in ipairs(items) do s[#s + 1] = type(it.id) == 'number' and string.format('%g', it.id) or it.id end return table.concat(s, ' ')";
  ASSERT_TRUE(run_until([&] { return client(ids) == "ok: -1 3 a"; })) << client(ids);
  EXPECT_EQ(client("return kept_items == items, items[2].v"), "ok: true, x");
  // The client's middle item (key 3, first on the server) goes; its list closes up.
  ASSERT_EQ(host("table.remove(items, 1) items[#items + 1] = {id = 2.0}"), "ok:");
  ASSERT_TRUE(run_until([&] { return client(ids) == "ok: -1 a 2"; })) << client(ids);
  ASSERT_EQ(host("items[2] = nil items[3] = nil"), "ok:");
  ASSERT_TRUE(run_until([&] { return client(ids) == "ok: a"; })) << client(ids);
}

TEST_F(NetPair, AnOwnerWritesItsItemButCannotGiveItAway) {
  ASSERT_TRUE(run_until([&] { return client("return units[1] ~= nil") == "ok: true"; }));
  ASSERT_EQ(client("units[1].hp = 4"), "ok:");
  ASSERT_TRUE(run_until([&] { return host("return units[1].hp") == "ok: 4"; }));
  ASSERT_EQ(client("units[1].owner = 77 units[1].hp = 3"), "ok:");
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_EQ(host("return #units, units[1].hp, units[1].owner ~= 77"), "ok: 1, 4, true");
  EXPECT_EQ(client("return #units, units[1].id"), "ok: 1, 1");
  int lines = 0;
  for (const std::string& m : log_.messages()) lines += m.find("units item 1: its owner field") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

TEST_F(NetPair, ADirtyTableSendsAForgottenTouchOnceAProbeFindsIt) {
  ASSERT_EQ(host("for i = 1, 6 do big[i] = {id = i, hp = 0} end"), "ok:");
  ASSERT_TRUE(run_until([&] { return client("return #big") == "ok: 6"; }));
  ASSERT_EQ(host("big[2].hp = 1 net.touch('big', big[2]) big[5].hp = 5"), "ok:");
  ASSERT_TRUE(run_until([&] { return client("return big[2].hp, big[5].hp") == "ok: 1, 5"; }));
  EXPECT_TRUE(log_.contains("[net] big[5] changed without net.touch(\"big\", item); a dirty = true table re-reads only "
                            "touched items"));
}

TEST_F(NetPair, InputsRepeatThenZeroAndEventsRunInTickOrder) {
  uint32_t bob = 0;
  NetSessionHandle server = net_state_of(host_lua());
  // The host keeps stepping its own ticks meanwhile: aim the input well ahead of them.
  const uint64_t first = server->read()->tick + 30;
  {
    auto s = client_.session->write();
    bob = s->me;
    push_net_command(*s, c::Input{first, {net::NetValue(net::NetMap{{"fire", true}, {"x", 0.5}})}});
  }
  ASSERT_TRUE(run_until([&] { return server->read()->peer_inputs.contains(bob); }));
  std::string seen;
  for (uint64_t tick = first; tick <= first + 9; ++tick) {
    {
      auto s = server->write();
      s->tick = tick;
      collect_tick_inputs(*s, tick);
    }
    seen += host("local i = net.input_of(" + std::to_string(bob) + ") return tostring(i.fire) .. '/' .. i.x").substr(4) + " ";
  }
  // The input of the first tick, then 8 repeats, then the zero record.
  EXPECT_EQ(seen, "true/0.5 true/0.5 true/0.5 true/0.5 true/0.5 true/0.5 true/0.5 true/0.5 true/0.5 false/0.0 ");

  for (uint64_t tick : {7, 5}) {
    server->write()->tick = tick;
    ASSERT_EQ(host("net.call('flash', {n = net.tick()}, {to = 'all', reliable = false})"), "ok:");
  }
  ASSERT_TRUE(run_until([&] { return client_.session->read()->client.events.size() == 2; }));
  ASSERT_TRUE(deliver_net_events(client_lua(), *client_.session, client_.state->time.elapsed, 1.0 / 60));
  EXPECT_EQ(take(client_lua()), "flash 5|flash 7");
}

}  // namespace
}  // namespace quarlo::script
