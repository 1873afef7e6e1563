// End to end: installed players over UDP on 127.0.0.1, one hosting and the others joined. A client that
// goes silent (killed, or stopped) is dropped by its host after the connection's timeout of silence and
// the host's game hears it leave, and a player joining under its name afterwards is admitted; the client
// of a host that goes silent leaves the session after the same timeout. Each end measures the silence on
// its own game clock, which its session clock keeps pace with; the wall-clock bounds only end waits for
// a start-up on a loaded machine.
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
// An unsecure session's timeout, in seconds of session time. The silence each end measures starts at the
// last thing its game saw of the other, within a frame or so of the last datagram its connection took.
constexpr double kTimeout = 5.0;

// The host changes a replicated counter every frame and notes when each peer's beat last came; a client
// calls "beat" five times a second and notes when the counter last changed. Each end says how long it
// had heard nothing when the other went (the host in Game.peer_left).
constexpr std::string_view kBeats = R"(local quarlo = require("quarlo")
local net = quarlo.net
local Game = {}
local counter = { n = 0 }
net.replicate("counter", counter)
net.schema("Beat", { k = net.int(0, 1) })
local heard = {}
net.rpc("beat", function(from) heard[from.id] = quarlo.time.now() end, { schema = "Beat" })
local was, since, last_n, changed_at = nil, 0, -1, 0
function Game.load() net.start() end
function Game.peer_joined(p)
  if p.id == net.me() then return end
  heard[p.id] = quarlo.time.now()
  print("joined " .. p.user)
end
function Game.peer_left(p)
  print(string.format("%s left after %.3f s of silence", p.user, quarlo.time.now() - heard[p.id]))
end
function Game.update(dt)
  local role = net.role()
  if role == "host" then counter.n = counter.n + 1 end
  if role == "client" then
    if counter.n ~= last_n then last_n, changed_at = counter.n, quarlo.time.now() end
    since = since + dt
    if since >= 0.2 then
      since = 0
      net.call("beat", { k = 0 })
    end
  end
  if role == was then return end
  if role == "client" then print("in the session") end
  if was == "client" then print(string.format("left the session after %.3f s of silence", quarlo.time.now() - changed_at)) end
  was = role
end
return Game
)";

struct Player {
  Install install;
  fs::path err;
  std::unique_ptr<ChildProcess> process;
};

// One player run of the game, its whole log on standard error (QUARLO_LOG=info), in the install's scratch
// folder under `tag`, where the waits below read it as it grows.
void start(Player& p, const std::vector<std::string>& args, std::string_view tag) {
  p.install.game("name = \"Beats\"\nentry = \"main.lua\"\n", kBeats);
  p.install.env["QUARLO_LOG"] = "info";
  p.err = p.install.scratch() / fmt::format("{}.err", tag);
  p.process = std::make_unique<ChildProcess>(p.install.program, args, p.install.env, p.install.dir.path(),
                                             p.install.scratch() / fmt::format("{}.out", tag), p.err);
}

// The seconds of silence the n-th (from 1) line starting `prefix` names, after waiting for it; -1: none.
double silence(const fs::path& err, const std::string& prefix, int n = 1) {
  if (!wait_for_text(err, prefix, kBound)) return -1;
  for (int waited = 0; waited < 2400; ++waited) {  // the n-th line may still be on its way
    int seen = 0;
    for (const std::string& m : messages(read_file(err))) {
      double s = 0;
      if (m.rfind("[main.lua] " + prefix, 0) == 0 &&
          std::sscanf(m.c_str() + 11 + prefix.size(), " after %lf", &s) == 1 && ++seen == n)
        return s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

TEST(NetSilenceEndToEnd, ASilentPeerIsDroppedAfterTheTimeoutAndItsNameJoinsAgain) {
  uint16_t port = free_udp_port();
  const std::vector<std::string> join{"--headless", "--max-seconds=300", fmt::format("--join=127.0.0.1:{}", port),
                                      "--name=bob"};
  Player host, ann;
  host.install.env["QUARLO_NET_BIND"] = "127.0.0.1";
  start(host, {"--headless", "--max-seconds=300", "--host", fmt::format("--port={}", port)}, "host");
  ASSERT_TRUE(wait_for_text(host.err, "[net] hosting on ", kBound)) << read_file(host.err);
  start(ann, {"--headless", "--max-seconds=300", fmt::format("--join=127.0.0.1:{}", port), "--name=ann"}, "ann");
  ASSERT_TRUE(wait_for_text(host.err, "joined ann", kBound)) << read_file(host.err);

  // Bob is killed, then his name joins again and is stopped, then joins once more: each time the host
  // drops him after the timeout of silence and admits the next bob.
  const struct {
    const char* name;
    int signal;
  } silences[] = {{"killed", SIGKILL}, {"stopped", SIGSTOP}};
  std::vector<Player> bobs(std::size(silences) + 1);
  for (size_t i = 0; i < bobs.size(); ++i) {
    start(bobs[i], join, fmt::format("bob{}", i));
    ASSERT_TRUE(wait_for_text(bobs[i].err, "in the session", kBound)) << read_file(bobs[i].err) << read_file(host.err);
    if (i == std::size(silences)) break;
    SCOPED_TRACE(silences[i].name);
    bobs[i].process->signal(silences[i].signal);
    double s = silence(host.err, "bob left", static_cast<int>(i) + 1);
    std::printf("bob %s: dropped after %.3f s of silence\n", silences[i].name, s);
    EXPECT_GE(s, kTimeout - 0.5) << read_file(host.err);
    EXPECT_LE(s, kTimeout + 1) << read_file(host.err);
  }
  std::string hosted = read_file(host.err);
  EXPECT_EQ(hosted.find("is already connected"), std::string::npos) << hosted;

  // The host stops: both of its clients leave the session after the timeout of silence.
  host.process->signal(SIGSTOP);
  for (Player* p : {&ann, &bobs.back()}) {
    double s = silence(p->err, "left the session");
    std::printf("the host stopped: a client left after %.3f s of silence\n", s);
    EXPECT_GE(s, kTimeout - 0.5) << read_file(p->err);
    EXPECT_LE(s, kTimeout + 1) << read_file(p->err);
    EXPECT_TRUE(wait_for_text(p->err, "ConnectionTimedOut", kBound)) << read_file(p->err);
  }
  // Every process still running, stopped or not, is killed and reaped as its Player goes.
}

}  // namespace
}  // namespace quarlo::player
