// End to end: a client's quarlo.net.time() against its server's, in networked tests under quarlo-test at
// several simulated latencies, and between two installed players over UDP on 127.0.0.1.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "player_install.h"
#include "test_files.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::free_udp_port;
using testing::HostedRun;
using testing::Install;
using testing::messages;
using testing::read_file;
using testing::RunResult;
using testing::run_program;
using testing::TempDir;
using testing::write_file;

// Every peer keeps the time its game was shown this frame; nothing is replicated, so the clock stamps
// are all a client has to go on.
constexpr std::string_view kShowsTime = R"(local quarlo = require("quarlo")
local net = quarlo.net
local Game = { state = { t = 0 } }
function Game.load() net.start() end
function Game.update() Game.state.t = net.time() end
return Game
)";

// Each case joins two clients, lets a second pass, then compares every client's time with the server's in
// each of the next 600 frames (the peers run their frames together, so those times are of one moment).
constexpr std::string_view kClockTests = R"(local quarlo = require("quarlo")
local t = quarlo.test
local cases = { { 0, 0 }, { 120, 0 }, { 300, 0 }, { 120, 30 } }
for _, c in ipairs(cases) do
  local latency, jitter = c[1], c[2]
  t.test(string.format("%d ms, jitter %d ms", latency, jitter), function()
    local sim = t.net.clients(2, { latency_ms = latency, jitter_ms = jitter, seed = 3 })
    sim:step(1)
    local worst = 0
    for _ = 1, 600 do
      sim:step(1 / 60)
      for i = 1, 2 do
        local off = sim:state(i).t - sim:state(0).t
        if math.abs(off) > math.abs(worst) then worst = off end
      end
    end
    print(string.format("%d ms, jitter %d ms: worst %.4f s", latency, jitter, worst))
    t.expect(math.abs(worst) <= 1 / 60 + jitter / 1000 + 1e-9, "a client is " .. worst .. " s off")
  end)
end
)";

TEST(NetClockEndToEnd, AClientsTimeIsItsServersWithinAFrameAtEveryLatency) {
  TempDir dir{"-clock"};
  write_file(dir / "game" / "quarlo.toml", "name = \"Clock\"\nentry = \"main.lua\"\n");
  write_file(dir / "game" / "main.lua", kShowsTime);
  write_file(dir / "game" / "tests" / "clock_test.lua", kClockTests);
  fs::create_directories(dir / "out");
  RunResult r = run_program(QUARLO_TEST_EXE, {(dir / "game").string()},
                            {{"PATH", "/usr/bin:/bin"}, {"HOME", (dir / "home").string()}}, dir.path(), dir / "out");
  EXPECT_EQ(r.out,
            "ok 0 ms, jitter 0 ms\n"
            "ok 120 ms, jitter 0 ms\n"
            "ok 300 ms, jitter 0 ms\n"
            "ok 120 ms, jitter 30 ms\n")
      << r.err;
  EXPECT_EQ(r.exit_code, 0);
}

// Over UDP the host replicates how far its game's time is from the wall clock, which both processes read
// alike, and how many of its frames were longer than a frame's dt may count (0.1 s: the game's time then
// fell behind the wall clock). A joined client compares its own distance with the host's in 200 frames
// from its first second on, says the median, the largest difference and the long frames of both, and
// leaves; the host quits once it has gone.
constexpr std::string_view kClockOverUdp = R"(local quarlo = require("quarlo")
local net = quarlo.net
local Game = {}
local clock = { long = 0 }
net.replicate("clock", clock)
local long, joined_at, offs, quit_at = 0, nil, nil, nil
function Game.load() net.start() end
function Game.peer_left() quit_at = quarlo.time.now() + 0.3 end
function Game.update(dt)
  local role = net.role()
  if dt >= 0.0999 then long = long + 1 end
  if role == "host" then clock.offset, clock.long = net.time() - quarlo.time.unix(), long end
  if role == "client" and clock.offset and not quit_at then
    joined_at = joined_at or quarlo.time.now()
    if quarlo.time.now() > joined_at + 1 then
      offs = offs or {}
      offs[#offs + 1] = (net.time() - quarlo.time.unix()) - clock.offset
      if #offs == 200 then
        table.sort(offs)
        local worst = math.max(-offs[1], offs[#offs])
        quarlo.log.info(string.format("clock median %.4f worst %.4f long frames %d", offs[100], worst, long + clock.long))
        net.leave()
        quit_at = quarlo.time.now() + 0.3
      end
    end
  end
  if quit_at and quarlo.time.now() > quit_at then quarlo.app.quit() end
end
return Game
)";

TEST(NetClockEndToEnd, OverUdpAClientsTimeIsItsHostsByTheWallClock) {
  Install host, client;
  host.game("name = \"Clock\"\nentry = \"main.lua\"\n", kClockOverUdp);
  client.game("name = \"Clock\"\nentry = \"main.lua\"\n", kClockOverUdp);
  host.env["QUARLO_NET_BIND"] = "127.0.0.1";
  uint16_t port = free_udp_port();
  // Each run ends itself once the client has measured; the time limits only stop a run that hangs.
  HostedRun hosting(host, "Clock", {"--headless", "--max-seconds=300", "--host", fmt::format("--port={}", port)});
  ASSERT_TRUE(hosting.listening()) << read_file(host.data("Clock") / "player.log");
  RunResult joined = client.run(
      {"--headless", "--max-seconds=300", fmt::format("--join=127.0.0.1:{}", port), "--name=bob"});
  RunResult hosted = hosting.result();
  EXPECT_EQ(hosted.exit_code, 0) << hosted.err;
  ASSERT_EQ(joined.exit_code, 0) << joined.err;
  double median = 1, worst = 1;
  int long_frames = -1;
  for (const std::string& m : messages(joined.err))
    if (std::sscanf(m.c_str(), "[main.lua] clock median %lf worst %lf long frames %d", &median, &worst, &long_frames) == 3)
      break;
  ASSERT_GE(long_frames, 0) << joined.err;
  std::printf("over UDP: the client's time is %.4f s from the host's (median), %.4f s at most; %d long frames\n",
              median, worst, long_frames);
  // A frame longer than a dt may count puts that player's game time behind the wall clock, by which this
  // compares them: on a machine too loaded to keep either player's frames short the comparison says
  // nothing. Otherwise the transit and a frame of either player move single frames by tens of
  // milliseconds at most; a client that leaves out the transit, or follows a stamp a fraction of a
  // second old, is 0.15 s and more behind.
  if (long_frames == 0) EXPECT_LT(std::abs(median), 0.08);
}

}  // namespace
}  // namespace quarlo::player
