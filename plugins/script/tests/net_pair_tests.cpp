// The pair's reliable half: joins, reliable tables and lists, owner writes, calls, inputs and events.
#include <gtest/gtest.h>

#include <string>

#include "net_pair_fixture.h"
#include "ns/net/net_events.h"

namespace quarlo::script {
namespace {

namespace c = net::command;

// The game both sides run. `state.frame` is counted on the server alone, so a value seen on the
// client came over the network. `kept_items` is a second reference to the list, which lets a test
// tell whether the client filled it in place or swapped in another table. `add` has a schema while
// `secret` has none, for the two outcomes of a call. `answer` is global so that code run through
// `client()` can name it.
const char* kNetPairGame = R"(quarlo = require('quarlo')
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

class NetPair : public ::testing::Test {
 protected:
  // A failed ASSERT inside `start` returns only from `start`, but gtest skips the test body once
  // SetUp has left a fatal failure.
  void SetUp() override { pair_.start(kNetPairGame); }

  void frame() { pair_.frame(); }
  // `pred` runs before each frame and once more for the result, so it must give the same answer
  // when asked twice: a predicate that calls `take` would empty the log on the first run.
  template <class Pred>
  bool run_until(Pred pred, int frames = 600) {
    return pair_.run_until(pred, frames);
  }
  lua_State* host_lua() { return pair_.host_lua(); }
  lua_State* client_lua() { return pair_.client_lua(); }
  std::string host(std::string_view code) { return pair_.host(code); }
  std::string client(std::string_view code) { return pair_.client(code); }
  std::string take(lua_State* L) { return pair_.take(L); }

  // Must stay above the two references below: members are initialised in order of declaration, and
  // both references are taken from this object.
  testing::NetPairRun pair_;
  PeerVm& client_ = pair_.peer();
  const log::ScopedCapture& log_ = pair_.logs();
};

TEST_F(NetPair, TheServerSeesTheJoinAndTheClientSeesTheServersWrites) {
  // `take` also empties the log, so the check at the end of the test sees the leave alone.
  EXPECT_EQ(take(host_lua()), "joined bob");
  EXPECT_EQ(host("return net.role(), #net.peers()"), "ok: server, 1");
  ASSERT_TRUE(run_until([&] { return client("return state.frame ~= nil and units[1] ~= nil") == "ok: true"; }));
  std::string before = client("return state.frame");
  // The server adds one to `state.frame` in each update. The test asks only for a different value,
  // since how many frames late a write arrives is not its concern.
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
  // The refusal is logged first although its call was made second.
  EXPECT_EQ(take(client_lua()),
            "nil rpc \"secret\" has no schema; clients may call only RPCs registered with one|5 nil");
}

TEST_F(NetPair, ReliableListsArriveInKeyOrderAndStayContiguous) {
  // The server's order is 3, 'a', -1. The client is expected to hold numbers by value and then the
  // string, and `%g` prints the float -1.0 as "-1".
  ASSERT_EQ(host("items[1] = {id = 3, v = 'x'} items[2] = {id = 'a'} items[3] = {id = -1.0} items[4] = nil"), "ok:");
  auto ids = "local s = {} for _, it in ipairs(items) do s[#s + 1] = type(it.id) == 'number' and string.format('%g', it.id) or it.id end return table.concat(s, ' ')";
  ASSERT_TRUE(run_until([&] { return client(ids) == "ok: -1 3 a"; })) << client(ids);
  EXPECT_EQ(client("return kept_items == items, items[2].v"), "ok: true, x");
  // The client's middle item (key 3, first on the server) goes; its list closes up.
  ASSERT_EQ(host("table.remove(items, 1) items[#items + 1] = {id = 2.0}"), "ok:");
  // The server now holds a, -1, 2. On the client the new key 2 goes behind 'a' rather than into
  // its sorted place.
  ASSERT_TRUE(run_until([&] { return client(ids) == "ok: -1 a 2"; })) << client(ids);
  ASSERT_EQ(host("items[2] = nil items[3] = nil"), "ok:");
  ASSERT_TRUE(run_until([&] { return client(ids) == "ok: a"; })) << client(ids);
}

// The client's game reloads while the server keeps changing every item of a list: from the reload on the
// new version's tables fill from the server again and hold exactly what the server holds.
TEST_F(NetPair, AReloadedClientHoldsTheServersTablesAgain) {
  ASSERT_EQ(host("for i = 1, 12 do items[i] = {id = i, v = 0} end"), "ok:");
  // Both the length and the ipairs walk go into the text, so a hole, a duplicate or a different
  // order makes the two sides differ.
  const char* view = "local s = {} for _, it in ipairs(items) do s[#s + 1] = tostring(it.id) .. '=' .. tostring(it.v) end "
                     "return #items .. ': ' .. table.concat(s, ' ')";
  ASSERT_TRUE(run_until([&] { return client(view) == host(view); })) << client(view);
  pair_.reload_client(kNetPairGame);
  // No frame has run since the swap, so the new Lua state still has its empty list.
  EXPECT_EQ(client("return #items, net.role()"), "ok: 0, connecting");
  for (int k = 1; k <= 120; ++k) {
    ASSERT_EQ(host("for i = 1, 12 do items[i].v = " + std::to_string(k) + " end"), "ok:");
    frame();
  }
  // The server has stopped changing items; these frames let its last values (v = 120) arrive
  // before the two sides are compared.
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_EQ(client(view), host(view));
  EXPECT_EQ(client("return net.role(), net.me(), #net.peers(), state.frame ~= nil"), "ok: client, 1, 1, true");
  EXPECT_TRUE(client_.session->read()->callback_errors.empty());
}

TEST_F(NetPair, AnOwnerWritesItsItemButCannotGiveItAway) {
  ASSERT_TRUE(run_until([&] { return client("return units[1] ~= nil") == "ok: true"; }));
  ASSERT_EQ(client("units[1].hp = 4"), "ok:");
  ASSERT_TRUE(run_until([&] { return host("return units[1].hp") == "ok: 4"; }));
  // Both fields change in one go, and the server must take neither: hp stays at the 4 accepted
  // before, not 3.
  ASSERT_EQ(client("units[1].owner = 77 units[1].hp = 3"), "ok:");
  // A fixed wait, because the test expects nothing to change and so has no condition to wait for.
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
  // Both items change but only the second is touched; item 5 has to be found by the probe.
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
    // The client's frames here run only `Game.update`, so this command is put in by hand and is
    // the one input the server gets.
    push_net_command(*s, c::Input{first, {net::NetValue(net::NetMap{{"fire", true}, {"x", 0.5}})}});
  }
  ASSERT_TRUE(run_until([&] { return server->read()->peer_inputs.contains(bob); }));
  std::string seen;
  // Ten ticks are collected by hand with no frames between them: 1 real input + 8 repeats + 1 zero
  // record.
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

  // Sent with tick 7 first and tick 5 second, so the expected "flash 5|flash 7" can come only from
  // ordering by tick, not by sending.
  for (uint64_t tick : {7, 5}) {
    server->write()->tick = tick;
    ASSERT_EQ(host("net.call('flash', {n = net.tick()}, {to = 'all', reliable = false})"), "ok:");
  }
  // Both events must be waiting before delivery; with just one there, the order would not be
  // tested.
  ASSERT_TRUE(run_until([&] { return client_.session->read()->client.events.size() == 2; }));
  ASSERT_TRUE(deliver_net_events(client_lua(), *client_.session, client_.state->time.elapsed, 1.0 / 60));
  EXPECT_EQ(take(client_lua()), "flash 5|flash 7");
}

}  // namespace
}  // namespace quarlo::script
