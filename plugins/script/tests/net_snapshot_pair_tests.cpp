// The pair's snapshot half, end to end over a simulated link of 100 ms and 5% loss: the server moves a
// ball and the client's own player; the client presents the ball interpolated, predicts its player from
// its own input and reconciles when the server moves that player by itself.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <string>

#include "net_pair_fixture.h"
#include "quarlo/testing/own_item_game.h"

namespace quarlo::script {
namespace {

const char* kNetSnapshotPairGame = R"(quarlo = require('quarlo')
net = quarlo.net
log = {}
balls = {}
players = {}
net.replicate('balls', balls, {key = 'id', reliable = false, lerp = true})
net.replicate('players', players, {key = 'id', owner = 'owner', reliable = false, predict = true, lerp = true})
seen = {}
reconciles, replays = 0, 0
local replayed = false
local function move(p, input, dt)
  if input and input.dx then p.x = p.x + input.dx * 60 * dt end
end
local Game = {}
function Game.load()
  if WITH_SCHEMA then
    net.schema('Input', {dx = net.num(-1, 1, 0.5)})
    net.start({input = 'Input'})
  else
    net.start()
  end
end
function Game.peer_joined(p) players[#players + 1] = {id = p.id, owner = p.id, x = 0} end
function Game.fixed_update(dt)
  if net.role() ~= 'server' then return end
  if #balls == 0 then balls[1] = {id = 1, x = 0} end
  balls[1].x = balls[1].x + 120 * dt
  for _, p in ipairs(players) do move(p, net.input_of(p.owner), dt) end
  if teleport_at and net.tick() >= teleport_at then
    players[1].x = players[1].x + 500
    teleport_at = nil
  end
end
function Game.predict(dt, input)
  if net.replaying() and not replayed then
    replays = replays + 1
    replayed = true
  end
  for _, p in ipairs(players) do
    if p.owner == net.me() then move(p, input, dt) end
  end
end
function Game.reconcile(snapshot) reconciles = reconciles + 1 end
local frames = 0
function Game.update(dt)
  replayed = false
  if net.role() ~= 'client' then return end
  frames = frames + 1
  if frames >= (INPUT_FROM or 0) then net.input({dx = 1}) end
  if balls[1] then seen[#seen + 1] = balls[1].x end
end
return Game
)";

testing::PairOptions lossy_link(uint64_t seed) {
  testing::PairOptions o;
  o.seed = seed;
  o.client_link.latency_ms = 100;
  o.client_link.loss = 0.05;
  o.client_steps = true;
  return o;
}

constexpr const char* kStats =
    "local s = net.stats() return string.format('snapshots %d reconciles %d corrections %d max %.6f p99 %.6f "
    "jumps %d rtt %.6f', s.snapshots, s.reconciles, s.corrections, s.max_correction, s.p99_correction, s.jumps, s.rtt)";

// Joins, lets the link settle, then reads the client's statistics after `frames` more frames.
std::string stats_after(uint64_t seed, int frames) {
  testing::NetPairRun pair;
  pair.start(kNetSnapshotPairGame, lossy_link(seed));
  for (int i = 0; i < frames; ++i) pair.frame();
  return pair.client(kStats);
}

TEST(NetSnapshotPair, InterpolatedPositionsMoveForwardWithoutJumps) {
  testing::NetPairRun pair;
  ASSERT_NO_FATAL_FAILURE(pair.start(kNetSnapshotPairGame, lossy_link(5)));
  ASSERT_TRUE(pair.run_until([&] { return pair.client("return #seen > 0") == "ok: true"; }));
  ASSERT_EQ(pair.client("seen = {}"), "ok:");
  for (int i = 0; i < 300; ++i) pair.frame();
  // The ball moves 2 units a frame on the server. The client shows it never going back; a lost
  // snapshot holds it for a few frames (the blend runs at most one interval past the newest), after
  // which it catches up by a few frames' motion: far below what counts as a jump.
  EXPECT_EQ(pair.client("local back, most = 0, 0 for i = 2, #seen do local d = seen[i] - seen[i - 1] "
                        "if d < 0 then back = back + 1 end most = math.max(most, d) end "
                        "return #seen, back, most < 32, seen[#seen] > seen[1] + 400"),
            "ok: 300, 0, true, true");
  EXPECT_EQ(pair.client("return net.stats().jumps"), "ok: 0");
  // The display trails the server by about the link's delay and the interpolation buffer.
  double behind = std::stod(pair.host("return balls[1].x").substr(4)) - std::stod(pair.client("return seen[#seen]").substr(4));
  EXPECT_GT(behind, 120 * 0.1);
  EXPECT_LT(behind, 120 * 0.5);
}

TEST(NetSnapshotPair, ATeleportOfTheOwnItemIsOneCorrectionAndOneReplay) {
  testing::NetPairRun pair;
  ASSERT_NO_FATAL_FAILURE(pair.start(kNetSnapshotPairGame, lossy_link(5)));
  // Settled: the client's player moves by its own input and the server agrees.
  ASSERT_TRUE(pair.run_until([&] { return pair.client("return players[1] ~= nil and players[1].x > 60") == "ok: true"; }));
  for (int i = 0; i < 120; ++i) pair.frame();
  std::string before = pair.client("return net.stats().corrections, reconciles, replays");
  ASSERT_EQ(pair.host("teleport_at = net.tick() + 10"), "ok:");
  for (int i = 0; i < 120; ++i) pair.frame();
  auto counts = [](const std::string& text) {
    int a = 0, b = 0, c = 0;
    std::sscanf(text.c_str(), "ok: %d, %d, %d", &a, &b, &c);
    return std::array<int, 3>{a, b, c};
  };
  std::array<int, 3> was = counts(before);
  std::array<int, 3> now = counts(pair.client("return net.stats().corrections, reconciles, replays"));
  EXPECT_EQ(now[0] - was[0], 1) << before;
  EXPECT_EQ(now[1] - was[1], 1);
  EXPECT_EQ(now[2] - was[2], 1);
  // The client settles on the server's position: both sides agree on where the player is.
  EXPECT_NEAR(std::stod(pair.client("return net.stats().max_correction").substr(4)), 500, 2);
  double server_x = std::stod(pair.host("return players[1].x").substr(4));
  double client_x = std::stod(pair.client("return players[1].x").substr(4));
  EXPECT_GT(client_x, 500);
  EXPECT_GE(client_x, server_x);  // the client predicts ahead of what the server has simulated
  EXPECT_LT(client_x - server_x, 60 * 0.5);
}

// The server moves a ball around a circle of radius 120 px at 1 radian a second (2 px a tick); the
// client, with the default interpolation delay, notes where it shows the ball in every frame.
const char* kCirclingBallGame = R"(quarlo = require('quarlo')
net = quarlo.net
balls = {}
net.replicate('balls', balls, {key = 'id', reliable = false, lerp = true})
seen = {}
local Game = {}
function Game.load() net.start() end
function Game.fixed_update(dt)
  if net.role() ~= 'server' then return end
  local a = net.tick() / 60
  balls[1] = {id = 1, x = 120 * math.cos(a), y = 120 * math.sin(a)}
end
function Game.update(dt)
  if net.role() == 'client' and balls[1] then seen[#seen + 1] = {balls[1].x, balls[1].y} end
end
-- Of the frames noted: how many showed the ball where the frame before did, and how far off the circle
-- it was at most.
function shown()
  local still, off = 0, 0
  for i = 1, #seen do
    local x, y = seen[i][1], seen[i][2]
    off = math.max(off, math.abs(math.sqrt(x * x + y * y) - 120))
    if i > 1 and x == seen[i - 1][1] and y == seen[i - 1][2] then still = still + 1 end
  end
  return #seen, still, off
end
return Game
)";

class RemoteItemAtLatency : public ::testing::TestWithParam<double> {};

// At every latency the remote ball is blended between two states received: it moves in every frame,
// and never leaves its circle by more than a blend across one snapshot interval does (0.04 px; an
// extrapolation past the newest state cuts further inside).
TEST_P(RemoteItemAtLatency, MovesInEveryFrameOnTheServersPath) {
  testing::PairOptions o;
  o.client_link.latency_ms = GetParam();
  o.client_steps = true;
  testing::NetPairRun pair;
  ASSERT_NO_FATAL_FAILURE(pair.start(kCirclingBallGame, o));
  ASSERT_TRUE(pair.run_until([&] { return pair.client("return #seen > 0") == "ok: true"; }, 1200));
  for (int i = 0; i < 120; ++i) pair.frame();  // the clock estimate settles
  ASSERT_EQ(pair.client("seen = {}"), "ok:");
  for (int i = 0; i < 120; ++i) pair.frame();
  int frames = 0, still = 0;
  double off = 0;
  std::string got = pair.client("return shown()");
  ASSERT_EQ(std::sscanf(got.c_str(), "ok: %d, %d, %lf", &frames, &still, &off), 3) << got;
  std::printf("%.0f ms each way: %d of %d frames showed the ball standing, %.3f px off its circle at most\n",
              GetParam(), still, frames, off);
  EXPECT_EQ(frames, 120);
  EXPECT_EQ(still, 0);
  EXPECT_LT(off, 0.1);
}

INSTANTIATE_TEST_SUITE_P(OneWayMs, RemoteItemAtLatency, ::testing::Values(0.0, 40.0, 100.0, 150.0, 300.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return fmt::format("ms{}", static_cast<int>(info.param));
                         });

// The pair's player with or without an input schema, on a link that loses nothing; the client's first
// ticks have no input (its game sets one from its 30th frame as a client on). The server runs every tick
// with the input the client predicted it with, so no snapshot ever disagrees with the prediction.
TEST(NetSnapshotPair, ALossFreeSoakHasNoCorrections) {
  for (bool schema : {false, true}) {
    SCOPED_TRACE(schema ? "with an input schema" : "without one");
    testing::PairOptions o;
    o.client_link.latency_ms = 30;
    o.client_steps = true;
    testing::NetPairRun pair;
    std::string game = std::string(schema ? "WITH_SCHEMA = true\n" : "") + "INPUT_FROM = 30\n" + kNetSnapshotPairGame;
    ASSERT_NO_FATAL_FAILURE(pair.start(game.c_str(), o));
    for (int i = 0; i < 1200; ++i) pair.frame();
    EXPECT_EQ(pair.client("local s = net.stats() return s.reconciles > 300, s.corrections, s.max_correction"),
              "ok: true, 0, 0.0");
    EXPECT_GT(std::stod(pair.client("return players[1].x").substr(4)), 800);
  }
}

using quarlo::testing::Disagreement;

class ServerDisagrees : public ::testing::TestWithParam<Disagreement> {};

// The client predicts its item moving right for 120 ticks while the server moves it less: not at all
// (a stun) or up to a wall at 50 the client does not know. Once the server's item stops changing, every
// snapshot still holds it and the client is corrected to it: after it lets go its item ends where the
// server has it.
TEST_P(ServerDisagrees, TheClientsOwnItemEndsWhereTheServerHasIt) {
  const Disagreement d = GetParam();
  testing::PairOptions o;
  o.client_link.latency_ms = 50;
  o.client_steps = true;
  testing::NetPairRun pair;
  std::string game = std::string(d.setting) + std::string(quarlo::testing::kOwnItemGame);
  ASSERT_NO_FATAL_FAILURE(pair.start(game.c_str(), o));
  ASSERT_TRUE(pair.run_until([&] { return pair.client("return frames") == "ok: 360"; }, 1200));
  EXPECT_EQ(pair.host("return players[1].x"), fmt::format("ok: {}", d.server_x));
  double client_x = std::stod(pair.client("return players[1].x").substr(4));
  std::printf("%s: the client ends at x = %.2f, the server at %.0f; %s\n", d.name, client_x, d.server_x,
              pair.client("local s = net.stats() return s.reconciles, s.corrections").c_str());
  EXPECT_EQ(client_x, d.server_x);
  EXPECT_GT(std::stoi(pair.client("return net.stats().corrections").substr(4)), 0);
}

INSTANTIATE_TEST_SUITE_P(OwnItem, ServerDisagrees, ::testing::ValuesIn(quarlo::testing::kDisagreements),
                         [](const ::testing::TestParamInfo<Disagreement>& info) { return info.param.name; });

TEST(NetSnapshotPair, TheSameSeedGivesTheSameStatistics) {
  std::string first = stats_after(11, 240);
  EXPECT_EQ(stats_after(11, 240), first);
  EXPECT_TRUE(first.starts_with("ok: snapshots ")) << first;
}

}  // namespace
}  // namespace quarlo::script
