// A networked game as its author writes it: a Teal game using every quarlo.net function checks against
// the declarations, misuse is a check error at its line, and a game declaring schemas, tables and
// procedures runs offline unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driven_game.h"
#include "quarlo/net/bus.h"
#include "game_dir.h"
#include "ns/net/net_session.h"
#include "teal_check.h"

namespace quarlo::script {
namespace {

using testing::check_teal_main;
using testing::DrivenGame;
using testing::GameDir;

const char* kNetGame = R"(local quarlo = require("quarlo")
local net = quarlo.net

local record Sum
   a: integer
   b: integer
end

local record Player
   id: integer
   by: integer
   x: number
   y: number
   rng: net.Rng
end

local record Move
   dx: number
   jump: boolean
end

local Game: quarlo.Game = {}
local players: {Player} = {}
local world = { round = 1 }
local last: number = 0

function Game.load()
   net.schema("Sum", { a = net.int(0, 100), b = net.int(0, 100) })
   net.schema("Move", { dx = net.num(-1, 1, 0.01), jump = net.bool })
   net.schema("Player", { id = net.int(0, 64), by = net.int(0, 64), x = net.num(0, 540, 0.01),
                          y = net.num(0, 540, 0.01), name = net.str(16), side = net.enum({ "left", "right" }),
                          tags = net.list(net.str(8), 4), rng = net.ref("Rng") })
   net.replicate("world", world)
   net.replicate("players", players, { key = "id", reliable = false, lerp = { "x", "y" }, predict = "by",
                                       schema = "Player", smooth = 0.1, snap = 64, visible = { x = "x", y = "y" } })
   net.replicate("shop", {}, { key = "id", owner = "by", authority = "owner", dirty = true })
   net.replicate("hidden", {}, { key = "id", reliable = false, lerp = true,
                                 visible = function(peer: integer, key: any, entry: any): boolean return peer ~= 0 end })
   net.rpc("add", function(from: net.Peer, p: Sum): integer
      quarlo.log.info(from.user .. from.name .. from.room .. tostring(from.rtt) .. tostring(from.is_local))
      return p.a + p.b
   end, { schema = "Sum", rate = 5 })
   net.call("add", { a = 2, b = 3 } as Sum, { reply = function(r: any) last = r as number end })
   net.call("add", { a = 2, b = 3 } as Sum, { to = "all", reliable = false })
   net.call("add", { a = 2, b = 3 } as Sum, { to = 2 })
   net.start({ send_hz = 30, delay = 2, input = "Move", bandwidth = 65536 })
   if net.role() == "client" then
      net.join("127.0.0.1:7777", { room = "main", name = "Ann", token = "" })
   elseif not net.is_server() then
      net.host({ port = 0, max_peers = 4, send_hz = 20 })
   end
   local r = net.rng(42)
   local f: number = net.random(r) + net.random(r, 1, 2)
   local i: integer = net.random_int(r, 1, 6)
   players[1] = { id = 1, by = net.me(), x = f, y = i, rng = r }
end

function Game.fixed_update()
   for _, p in ipairs(net.peers()) do
      local m = net.input_of(p.id) as Move
      if m ~= nil and m.jump then players[1].y = players[1].y + 1 end
      net.interest(p.id, { x = 0, y = 0, radius = 200 } as net.Circle)
   end
   net.interest(9)
   net.touch("shop", players[1])
   net.touch("shop")
end

function Game.update(dt: number)
   net.input({ dx = dt, jump = false } as Move)
   local s: net.Stats = net.stats()
   local s2: net.Stats = net.stats(1)
   local t: number = net.time() + s.rtt + s.loss + s.down_bps + s.up_bps + s.max_correction + s.p99_correction
      + s.snapshot_bps + s.max_jump + s2.rtt
   local n: integer = net.tick() + s.rpc_dropped + s.corrections + s.reconciles + s.snapshots + s.jumps + s.input_misses
   if net.replaying() then return end
   quarlo.log.info(net.room() .. tostring(t) .. tostring(n) .. tostring(last))
   if n > 1000000 then net.leave() end
end

return Game
)";

TEST(NetTeal, AGameUsingEveryFunctionChecks) {
  GameDir dir;
  EXPECT_EQ(check_teal_main(dir, kNetGame), std::vector<std::string>{});
  const testing::MisuseCase misuse[] = {
      {"a number where a port is an integer", "quarlo.net.host({ port = 1.5 })"},
      {"an unknown start option", "quarlo.net.start({ rate = 5 })"},
      {"a join without an address", "quarlo.net.join()"},
      {"a field type that is not one", "quarlo.net.schema('A', { x = 5 })"},
      {"a role read as a number", "local r: number = quarlo.net.role()"},
      {"a string peer id", "quarlo.net.stats('1')"},
      {"an rng without a seed", "local r = quarlo.net.rng()"},
      {"a list of a non-type", "local t = quarlo.net.list('x', 3)"},
      {"a boolean target", "quarlo.net.call('add', {}, { to = true })"},
  };
  testing::expect_check_errors_at_their_line(misuse);
}

const char* kOfflineGame = R"(local quarlo = require('quarlo')
local net = quarlo.net
local Game = {}
results = {}
function Game.load()
  net.schema('Sum', {a = net.int(0, 100), b = net.int(0, 100)})
  net.rpc('add', function(from, p) return p.a + p.b end, {schema = 'Sum'})
  net.replicate('world', {round = 1})
  if bad then net.int(5, 1) end
  net.call('add', {a = 2, b = 3}, {reply = function(r) results[#results + 1] = 'reply ' .. r end})
  results[#results + 1] = 'after call'
  results[#results + 1] = net.role() .. ' ' .. net.me() .. ' ' .. tostring(net.is_server())
end
return Game
)";

TEST(NetTeal, ADeclaringGameRunsOfflineUnchanged) {
  DrivenGame g(kOfflineGame);
  g.watch(net::kNetOutKind);
  EXPECT_EQ(g.take("results"), "reply 5|after call|offline 1 true");
  g.frame();
  // The declarations left with the load's flush: one net.out of three commands.
  auto payloads = g.payloads(net::kNetOutKind);
  ASSERT_EQ(payloads.size(), 1u);
  auto batch = net::decode_net_out(payloads[0]);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->commands.size(), 3u);
  EXPECT_TRUE(net_state_of(g.lua())->read()->outbox.empty());
}

TEST(NetTeal, AMistakeNamesTheGamesLine) {
  std::string game = kOfflineGame;
  game.replace(game.find("if bad then"), 11, "if true then");
  DrivenGame g(game);
  EXPECT_TRUE(g.log.contains("main.lua:9: quarlo.net.int: argument 2 (hi) expected hi >= lo (5), got 1"));
}

}  // namespace
}  // namespace quarlo::script
