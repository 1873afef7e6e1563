// End to end over real UDP on 127.0.0.1: two installed players, one hosting and one joining, run a game
// whose host moves a ball in a snapshot table and whose joined player drives its own predicted item
// with its input; and, through a relay that delays every datagram, a ball the joined player shows
// blended between the states it received.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "delaying_relay.h"
#include "player_install.h"
#include "test_files.h"

namespace quarlo::player {
namespace {

using testing::free_udp_port;
using testing::has_message;
using testing::HostedRun;
using testing::Install;
using testing::messages;
using testing::read_file;
using testing::RelayedRuns;
using testing::run_through_relay;
using testing::RunResult;

// The client watches its ball between clock samples: a frame whose estimate of the server's time sits
// at the same distance from its own game time as in the frame before took no clock sample (and so no
// snapshot) since, and its drawing time moved on by exactly the frame's dt. On those frames a ball
// drawn between snapshots moves forward (one shown only at its snapshots would stand still) and never
// back. Once it has seen 90 such frames move the ball and its snapshots and reconciles pass 20 (or
// after 6,000 frames) the client reports and leaves; the host quits when it sees the client go. Jumps
// are counted on frames no longer than 50 ms, whatever the samples did. Nothing here reads a clock, so a
// loaded machine's stalls change how long the watch takes, not what it sees.
constexpr std::string_view glide_lua = R"(local quarlo = require("quarlo")
local net = quarlo.net
local say = quarlo.log.info
local Game = {}
local balls, players = {}, {}
net.replicate("balls", balls, {key = "id", reliable = false, lerp = true})
net.replicate("players", players, {key = "id", owner = "owner", reliable = false, predict = true, lerp = true})
local said = {}
local function once(what)
  if not said[what] then said[what] = true say(what) end
end
local function move(p, input, dt)
  if input and input.dx then p.x = p.x + input.dx * 60 * dt end
end
local last, forward, back, frames, input_frames, quit_at = nil, 0, 0, 0, nil, nil
local jumps, odd_jumps, offset = 0, 0, nil
function Game.load() net.start() end
function Game.peer_joined(p)
  if p.id ~= net.me() then players[#players + 1] = {id = p.id, owner = p.id, x = 0} end
end
function Game.peer_left(p) quit_at = quarlo.time.now() + 0.3 end
function Game.fixed_update(dt)
  if net.role() ~= "host" then return end
  if #balls == 0 then balls[1] = {id = 1, x = 0} end
  balls[1].x = balls[1].x + 120 * dt
  for _, p in ipairs(players) do
    move(p, net.input_of(p.owner), dt)
    if p.x > 30 then once("host sees the player at x > 30") end
  end
end
function Game.predict(dt, input)
  for _, p in ipairs(players) do
    if p.owner == net.me() then move(p, input, dt) end
  end
end
function Game.update(dt)
  if net.role() == "client" and not quit_at then
    for _, p in ipairs(players) do
      if p.owner == net.me() then
        if input_frames then
          input_frames = input_frames + 1
          if p.x > 0 then once("own player answered after " .. input_frames .. " frames") end
        end
        net.input({dx = 1})
        input_frames = input_frames or 0
      end
    end
    if balls[1] then
      local s = net.stats()
      local sampled = not offset or math.abs(net.time() - quarlo.time.now() - offset) > 1e-9
      if last and not sampled and dt > 0 then
        if balls[1].x > last then forward = forward + 1 end
        if balls[1].x < last then back = back + 1 end
      end
      if s.jumps > jumps and dt < 0.05 then odd_jumps = odd_jumps + s.jumps - jumps end
      jumps, last, offset, frames = s.jumps, balls[1].x, net.time() - quarlo.time.now(), frames + 1
    end
    local s = net.stats()
    if (forward >= 90 and s.snapshots > 20 and s.reconciles > 20) or frames >= 6000 then
      say(string.format("ball forward %s back %d", tostring(forward >= 90), back))
      say(string.format("stats snapshots %s reconciles %s jumps %d", tostring(s.snapshots > 20),
                        tostring(s.reconciles > 20), odd_jumps))
      net.leave()
      quit_at = quarlo.time.now() + 0.3
    end
  end
  if quit_at and quarlo.time.now() > quit_at then quarlo.app.quit() end
end
return Game
)";

std::string first_message(const std::string& log, std::string_view prefix) {
  for (const std::string& m : messages(log))
    if (m.starts_with(prefix)) return m;
  return "";
}

TEST(PlayerSnapshotEndToEnd, AHostedBallGlidesAndTheJoinedPlayersOwnItemAnswersItsInput) {
  Install host, client;
  host.game("name = \"Glide\"\nentry = \"main.lua\"\n", glide_lua);
  client.game("name = \"Glide\"\nentry = \"main.lua\"\n", glide_lua);
  host.env["QUARLO_NET_BIND"] = "127.0.0.1";
  uint16_t port = free_udp_port();
  // Each run ends itself once the client has left; the time limits only stop a run that hangs, far past
  // what a loaded machine takes to start two players and connect them.
  HostedRun hosting(host, "Glide", {"--headless", "--max-seconds=300", "--host", fmt::format("--port={}", port)});
  ASSERT_TRUE(hosting.listening()) << read_file(host.data("Glide") / "player.log");
  RunResult joined =
      client.run({"--headless", "--max-seconds=300", fmt::format("--join=127.0.0.1:{}", port), "--name=bob"});
  RunResult hosted = hosting.result();
  EXPECT_EQ(hosted.exit_code, 0) << hosted.err;
  EXPECT_EQ(joined.exit_code, 0) << joined.err;
  // The host simulates the joined player's item from that player's input.
  EXPECT_TRUE(has_message(hosted.err, "[main.lua] host sees the player at x > 30")) << hosted.err;
  // The joined player moves its own item at its next tick, before any snapshot could carry the move.
  std::string answered = first_message(joined.err, "[main.lua] own player answered after ");
  int frames = 0;
  EXPECT_EQ(std::sscanf(answered.c_str(), "[main.lua] own player answered after %d frames", &frames), 1) << joined.err;
  EXPECT_GE(frames, 1);
  EXPECT_LE(frames, 2);
  // Between clock samples the ball is shown moving forward, never back, and without jumps.
  EXPECT_TRUE(has_message(joined.err, "[main.lua] ball forward true back 0")) << joined.err;
  EXPECT_TRUE(has_message(joined.err, "[main.lua] stats snapshots true reconciles true jumps 0")) << joined.err;
}

// The host moves a ball around a circle of radius 120 px at 1 radian a second and stamps each snapshot
// with its tick in a table shown unblended, so the joined player sees when a snapshot comes and which.
// Once 20 snapshots came, a frame up to two frames after a snapshot that came on time (three ticks
// after the one before, within four frames of it) has states to blend whatever the link's delay: there
// the ball must have moved since the frame before, and keep to its circle. After 120 such frames (or 6,000 frames) the
// client reports and leaves; the host quits when it sees the client go. Frames are counted, never
// timed, so a loaded machine's stalls only leave frames out.
constexpr std::string_view circling_ball_lua = R"(local quarlo = require("quarlo")
local net = quarlo.net
local Game = {}
local balls, stamps = {}, {}
net.replicate("balls", balls, {key = "id", reliable = false, lerp = true})
net.replicate("stamps", stamps, {key = "id", reliable = false})
local quit_at
local frames, judged, still, off = 0, 0, 0, 0
local last, stamp, since, on_time = nil, nil, 99, false
function Game.load() net.start() end
function Game.peer_left(p) quit_at = quarlo.time.now() + 0.3 end
function Game.fixed_update(dt)
  if net.role() ~= "host" then return end
  local a = net.tick() / 60
  balls[1] = {id = 1, x = 120 * math.cos(a), y = 120 * math.sin(a)}
  stamps[1] = {id = 1, tick = net.tick()}
end
function Game.update(dt)
  if net.role() == "client" and not quit_at and balls[1] and stamps[1] then
    local t = stamps[1].tick
    if t ~= stamp then
      on_time = stamp ~= nil and t == stamp + 3 and since <= 4
      stamp, since = t, 0
    else
      since = since + 1
    end
    local x, y = balls[1].x, balls[1].y
    if last and on_time and since <= 2 and net.stats().snapshots > 20 then
      judged = judged + 1
      if x == last[1] and y == last[2] then still = still + 1 end
      off = math.max(off, math.abs(math.sqrt(x * x + y * y) - 120))
    end
    last, frames = {x, y}, frames + 1
    if judged >= 120 or frames >= 6000 then
      quarlo.log.info(string.format("judged %d frames, %d still, %.4f px off", judged, still, off))
      net.leave()
      quit_at = quarlo.time.now() + 0.3
    end
  end
  if quit_at and quarlo.time.now() > quit_at then quarlo.app.quit() end
end
return Game
)";

TEST(PlayerSnapshotEndToEnd, ABallBehindA150MsRelayMovesInEveryFrameOnItsCircle) {
  RelayedRuns runs = run_through_relay("Circle", circling_ball_lua, circling_ball_lua, std::chrono::milliseconds(150));
  ASSERT_EQ(runs.failure, "");
  const RunResult& joined = runs.joined;
  EXPECT_EQ(runs.hosted.exit_code, 0) << runs.hosted.err;
  ASSERT_EQ(joined.exit_code, 0) << joined.err;
  int judged = -1, still = -1;
  double off = -1;
  for (const std::string& m : messages(joined.err))
    if (std::sscanf(m.c_str(), "[main.lua] judged %d frames, %d still, %lf px off", &judged, &still, &off) == 3) break;
  ASSERT_GE(judged, 0) << joined.err;
  std::printf("through the 150 ms relay: %d frames after a snapshot on time, %d with the ball standing, %.4f px off "
              "its circle at most\n",
              judged, still, off);
  EXPECT_GE(judged, 120);
  EXPECT_EQ(still, 0) << joined.err;
  EXPECT_LT(off, 0.1);
}

}  // namespace
}  // namespace quarlo::player
