// The networked step's Game callers (strict about a field that is not a function, unlike the peer
// callbacks), the registry of script instances and its liveness, and jump tracking.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "driven_game.h"
#include "ns/net/net_callers.h"
#include "ns/net/net_jumps.h"
#include "plugin_state.h"
#include "runtime.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

TEST(NetCallers, StrictCallersRefuseAFieldThatIsNotAFunction) {
  DrivenGame g("return {}\n");
  int game = g.plugin().runtime->game_ref();
  struct Case {
    const char* fields;  // Lua run first, on the Game table G
    const char* want;    // the result of Game.predict, or the error
    bool keep;           // what Game.reconcile's result means
  };
  const Case cases[] = {
      {"G.predict = nil G.reconcile = nil", "nil", false},
      {"G.predict = 5 G.reconcile = 5", "error: Game.predict must be a function, got number", false},
      {"G.predict = function(dt, input) seen = dt .. ' ' .. input.x end G.reconcile = function() end", "0.5 1", false},
      {"G.predict = function() error('bad tick') end G.reconcile = function() return true end", "error: bad tick", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    lua_State* L = g.lua();
    lua_rawgeti(L, LUA_REGISTRYINDEX, game);
    lua_setglobal(L, "G");
    ASSERT_EQ(g.eval(std::string(c.fields) + " seen = nil"), "ok:");
    lua_createtable(L, 0, 1);
    lua_pushinteger(L, 1);
    lua_setfield(L, -2, "x");
    auto predicted = call_game_predict(L, game, 0.5);
    std::string got = predicted ? g.eval("return seen").substr(4) : "error: " + predicted.error().message;
    if (!predicted && got.find("bad tick") != std::string::npos) got = "error: bad tick";
    EXPECT_EQ(got, c.want);
    lua_newtable(L);
    auto keep = call_game_reconcile(L, game);
    if (std::string(c.want).find("must be") != std::string::npos) {
      ASSERT_FALSE(keep);
      EXPECT_EQ(keep.error().message, "Game.reconcile must be a function, got number");
    } else {
      ASSERT_TRUE(keep);
      EXPECT_EQ(*keep, c.keep);
    }
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

TEST(NetCallers, TheRegistryFollowsTheLifeOfTheLuaState) {
  StateHandle a = new_script_state("a.lua");
  StateHandle b = new_script_state("b.lua");
  auto ra = new_script_runtime("a.lua", a);
  auto rb = new_script_runtime("b.lua", b);
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(lookup_script_instance(a), (*ra)->lua());
  EXPECT_EQ(lookup_script_instance(b), (*rb)->lua());
  ra->reset();  // the Lua state closes; its ScriptState lives on
  EXPECT_EQ(lookup_script_instance(a), nullptr);
  EXPECT_EQ(lookup_script_instance(b), (*rb)->lua());
  auto again = new_script_runtime("a.lua", a);  // registering the same state again replaces its entry
  ASSERT_TRUE(again);
  EXPECT_EQ(lookup_script_instance(a), (*again)->lua());
  EXPECT_EQ(lookup_script_instance(new_script_state("c.lua")), nullptr);
}

TEST(NetJumps, MovesBetweenFramesAreMeasuredOnOtherPeersItemsOnly) {
  ReplicatedTable table;
  table.key = "id";
  table.owner = "owner";
  table.predict = true;
  table.lerp = {LerpRule::Kind::Fields, {"x", "y"}};
  auto frame = [](std::initializer_list<std::tuple<int64_t, int64_t, double>> items) {
    net::Table t;
    for (auto [id, owner, x] : items) t.items[net::ItemKey::of(id)] = net::ItemFields{{"owner", owner}, {"x", x}, {"y", 0.0}};
    return t;
  };
  ClientState client;
  struct Step {
    net::Table shown;
    std::set<net::ItemKey> snapped;
    uint64_t jumps;
    double max_jump;
  };
  const Step steps[] = {
      {frame({{1, 2, 0}, {2, 7, 0}}), {}, 0, 0},           // first sight: nothing measured
      {frame({{1, 2, 10}, {2, 7, 500}}), {}, 0, 10},       // item 2 is this client's own (peer 7)
      {frame({{1, 2, 110}}), {}, 1, 100},                  // 100 px: a jump
      {frame({{1, 2, 500}}), {net::ItemKey::of(1)}, 1, 100},  // the snap rule moved it: not counted
      {frame({{1, 2, 564}}), {}, 1, 100},                  // exactly 64 px is not a jump
      {frame({{3, 2, 0}}), {}, 1, 100},                    // a new item; item 1 is forgotten
  };
  for (const Step& s : steps) {
    track_jumps(client, "units", table, s.shown, s.snapped, 7);
    EXPECT_EQ(client.jumps, s.jumps);
    EXPECT_EQ(client.max_jump, s.max_jump);
  }
  EXPECT_EQ(client.shown_items.at("units").size(), 1u);
}

}  // namespace
}  // namespace quarlo::script
