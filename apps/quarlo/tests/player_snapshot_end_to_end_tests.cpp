// End to end over real UDP on 127.0.0.1: two installed players, one hosting and one joining, run a game
// whose host moves a ball in a snapshot table and whose joined player drives its own predicted item
// with its input.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <string>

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
using testing::RunResult;

// The client watches its ball on the frames that must show it moving, drawn at most 50 ms after the
// one before and less than 80 ms after a snapshot came (so the ball is drawn between two snapshots, or
// a few ticks past the newest), reports once it has watched 90 of them and seen its snapshots and
// reconciles pass 20 (or a minute went by), then leaves; the host quits when it sees the client go. A
// loaded machine stalls either player at times: the frames after a stall are not watched, and a jump
// is only counted when neither player had stalled before it.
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
local last, forward, back, watched, input_frames, quit_at = nil, 0, 0, 0, nil, nil
local snapshots, jumps, odd_jumps, fresh_since, shown_at, first_at = 0, 0, 0, nil, nil, nil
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
      local now, s = quarlo.time.clock(), net.stats()
      local came_before = fresh_since
      if s.snapshots > snapshots then fresh_since = shown_at or now end  -- it came after the last frame
      if last then
        local gap = now - shown_at
        if gap < 0.05 and now - fresh_since < 0.08 then
          watched = watched + 1
          if balls[1].x > last then forward = forward + 1 end
          if balls[1].x < last - 0.5 then back = back + 1 end
        end
        if s.jumps > jumps and gap < 0.25 and came_before and now - came_before < 0.3 then
          odd_jumps = odd_jumps + s.jumps - jumps
        end
      end
      snapshots, jumps, last, shown_at = s.snapshots, s.jumps, balls[1].x, now
      first_at = first_at or now
    end
    local s = net.stats()
    -- A reconcile needs a snapshot newer than the last and older than the player's own tick; frames far
    -- apart see several snapshots at once, so the figures are awaited too, for a minute at most.
    if watched >= 90 and ((s.snapshots > 20 and s.reconciles > 20) or quarlo.time.clock() - first_at > 60) then
      say(string.format("ball forward %s back %s", tostring(forward * 4 > watched * 3), tostring(back <= 3)))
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
  // The ball is shown moving forward frame after frame, without jumps. Real frames on a loaded machine
  // jitter the clock samples, which may pull the display back by a fraction of a tick a few times.
  // Shown only at the snapshots (20 a second), it would stand still on two frames of three.
  EXPECT_TRUE(has_message(joined.err, "[main.lua] ball forward true back true")) << joined.err;
  EXPECT_TRUE(has_message(joined.err, "[main.lua] stats snapshots true reconciles true jumps 0")) << joined.err;
}

}  // namespace
}  // namespace quarlo::player
