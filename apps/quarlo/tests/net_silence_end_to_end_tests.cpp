// End to end: installed players over UDP on 127.0.0.1, one hosting and the others joined, every one a
// window capped at four frames a second (each frame longer than the 0.1 s a frame's dt may count). A
// client that goes silent (killed, or stopped) is dropped by its host after the connection's timeout of
// silence and the host's game hears it leave, and a player joining under its name afterwards is
// admitted; the client of a host that goes silent leaves the session after the same timeout. Each end
// measures the silence on the monotonic clock, which the peers' sessions keep pace with, and knows how
// long its own frames and the other end's were, which is how precisely either can see the silence; the
// wall-clock bounds only end waits for a start-up on a loaded machine.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "player_install.h"
#include "quarlo/testing/child_process.h"
#include "test_files.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using quarlo::testing::ChildProcess;
using testing::free_udp_port;
using testing::Install;
using testing::messages;
using testing::read_file;
using testing::wait_for_text;

constexpr std::chrono::seconds kBound{120};
// An unsecure session's timeout, in seconds.
constexpr double kTimeout = 5.0;

constexpr std::string_view kProject = R"(name = "Beats"
entry = "main.lua"
[window]
width = 160
height = 120
max_fps = 4
vsync = false
pause_when_unfocused = false
)";

// The host changes a replicated counter every frame, with its longest frame so far, and notes when each
// peer's beat last came; a client calls "beat" with its own longest frame every other frame, notes when
// the counter last changed, and says it is in the session once it has timed a few frames there. Each end says how long it had heard nothing when the other went (the
// host in Game.peer_left), with the longest frames of both.
constexpr std::string_view kBeats = R"lua(local quarlo = require("quarlo")
local net = quarlo.net
local Game = {}
local counter = { n = 0, frame = 0 }
net.replicate("counter", counter)
net.schema("Beat", { frame = net.num(0, 1000, 0.001) })
local heard, theirs = {}, {}
net.rpc("beat", function(from, b) heard[from.id], theirs[from.id] = quarlo.time.clock(), b.frame end, { schema = "Beat" })
local was, frames, last_n, changed_at, longest, last_clock, live = nil, 0, -1, 0, 0, 0, 0
function Game.load() net.start() end
function Game.peer_joined(p)
  if p.id == net.me() then return end
  heard[p.id], theirs[p.id] = quarlo.time.clock(), 0
  print("joined " .. p.user)
end
function Game.peer_left(p)
  print(string.format("%s left after %.3f s of silence (frames up to %.3f s here, %.3f s there)", p.user,
                      quarlo.time.clock() - heard[p.id], longest, theirs[p.id]))
end
function Game.update(dt)
  local now, role = quarlo.time.clock(), net.role()
  -- Frames are timed from the third in the session on, past the start-up's slow ones.
  live = (role == "host" or role == "client") and live + 1 or 0
  if live > 2 then longest = math.max(longest, now - last_clock) end
  last_clock = now
  if role == "host" then counter.n, counter.frame = counter.n + 1, longest end
  if role == "client" then
    if counter.n ~= last_n then last_n, changed_at = counter.n, now end
    frames = frames + 1
    if frames % 2 == 0 then net.call("beat", { frame = longest }) end
  end
  if role == "client" and live == 6 then print("in the session") end
  if role == was then return end
  if was == "client" then
    print(string.format("left the session after %.3f s of silence (frames up to %.3f s here, %.3f s there)",
                        now - changed_at, longest, counter.frame or 0))
  end
  was = role
end
return Game
)lua";

struct Player {
  Install install;
  fs::path err;
  std::unique_ptr<ChildProcess> process;
};

// One player run of the game in a window on `display`, its whole log on standard error (QUARLO_LOG=info),
// in the install's scratch folder under `tag`, where the waits below read it as it grows.
void start(Player& p, const std::string& display, const std::vector<std::string>& args, std::string_view tag) {
  p.install.game(kProject, kBeats);
  p.install.env.erase("SDL_VIDEODRIVER");
  p.install.env["DISPLAY"] = display;
  p.install.env["QUARLO_LOG"] = "info";
  p.err = p.install.scratch() / fmt::format("{}.err", tag);
  std::vector<std::string> all{"--mute", "--max-seconds=300"};
  all.insert(all.end(), args.begin(), args.end());
  p.process = std::make_unique<ChildProcess>(p.install.program, all, p.install.env, p.install.dir.path(),
                                             p.install.scratch() / fmt::format("{}.out", tag), p.err);
}

// What one end said of a silence: its seconds, and the longest frames of this end and the other.
struct Silence {
  double seconds = -1, here = 0, there = 0;
};

// The n-th (from 1) line starting `prefix`, after waiting for it; seconds -1: none.
Silence silence(const fs::path& err, const std::string& prefix, int n = 1) {
  if (!wait_for_text(err, prefix, kBound)) return {};
  for (int waited = 0; waited < 2400; ++waited) {  // the n-th line may still be on its way
    int seen = 0;
    for (const std::string& m : messages(read_file(err))) {
      Silence s;
      if (m.rfind("[main.lua] " + prefix, 0) == 0 &&
          std::sscanf(m.c_str() + 11 + prefix.size(), " after %lf s of silence (frames up to %lf s here, %lf s there)",
                      &s.seconds, &s.here, &s.there) == 3 &&
          ++seen == n)
        return s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// A silence seen from one end lasts the timeout, give or take what its frames and the other end's hide:
// the silence starts within a frame of the other end after the last thing this end noted, and this end
// notes both ends of it at its own frames. A little more allows for the hand-over between processes.
void expect_timeout(const Silence& s, const std::string& log) {
  EXPECT_GE(s.seconds, kTimeout - s.here - 0.25) << log;
  EXPECT_LE(s.seconds, kTimeout + 2 * s.here + s.there + 0.25) << log;
}

TEST(NetSilenceEndToEnd, ASilentPeerIsDroppedAfterTheTimeoutAndItsNameJoinsAgain) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  uint16_t port = free_udp_port();
  const std::vector<std::string> join{fmt::format("--join=127.0.0.1:{}", port), "--name=bob"};
  Player host, ann;
  host.install.env["QUARLO_NET_BIND"] = "127.0.0.1";
  start(host, x.display(), {"--host", fmt::format("--port={}", port)}, "host");
  ASSERT_TRUE(wait_for_text(host.err, "[net] hosting on ", kBound)) << read_file(host.err);
  start(ann, x.display(), {fmt::format("--join=127.0.0.1:{}", port), "--name=ann"}, "ann");
  ASSERT_TRUE(wait_for_text(host.err, "joined ann", kBound)) << read_file(host.err);

  // Bob is killed, then his name joins again and is stopped, then joins once more: each time the host
  // drops him after the timeout of silence and admits the next bob.
  const struct {
    const char* name;
    int signal;
  } silences[] = {{"killed", SIGKILL}, {"stopped", SIGSTOP}};
  std::vector<Player> bobs(std::size(silences) + 1);
  for (size_t i = 0; i < bobs.size(); ++i) {
    start(bobs[i], x.display(), join, fmt::format("bob{}", i));
    ASSERT_TRUE(wait_for_text(bobs[i].err, "in the session", kBound)) << read_file(bobs[i].err) << read_file(host.err);
    if (i == std::size(silences)) break;
    SCOPED_TRACE(silences[i].name);
    bobs[i].process->signal(silences[i].signal);
    Silence s = silence(host.err, "bob left", static_cast<int>(i) + 1);
    std::printf("bob %s: dropped after %.3f s of silence (frames up to %.3f s, his %.3f s)\n", silences[i].name,
                s.seconds, s.here, s.there);
    expect_timeout(s, read_file(host.err));
  }
  std::string hosted = read_file(host.err);
  EXPECT_EQ(hosted.find("is already connected"), std::string::npos) << hosted;

  // The host stops: both of its clients leave the session after the timeout of silence.
  host.process->signal(SIGSTOP);
  for (Player* p : {&ann, &bobs.back()}) {
    Silence s = silence(p->err, "left the session");
    std::printf("the host stopped: a client left after %.3f s of silence (frames up to %.3f s, the host's %.3f s)\n",
                s.seconds, s.here, s.there);
    expect_timeout(s, read_file(p->err));
    EXPECT_TRUE(wait_for_text(p->err, "ConnectionTimedOut", kBound)) << read_file(p->err);
  }
  // Every process still running, stopped or not, is killed and reaped as its Player goes.
}

}  // namespace
}  // namespace quarlo::player
