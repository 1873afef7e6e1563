// A game reloaded while it is in a session, both quarlo-host-run processes over UDP on loopback: after a
// host's reload its replicated tables are what its client holds, whatever the old version sent, and its
// snapshots go on moving the client's items; after a client's reload the client holds the host's tables
// again, however the host changed them meanwhile. A game whose Game.load hosts or joins itself keeps its
// session across a reload of either end: no peer leaves, the client keeps its id and its items.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host_run_game.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// One game for both ends: [game] role says which. The host fills its reliable list of crates from the
// module crates.lua when it loads (so an edit of the module changes which crates there are), and moves a
// ball in a snapshot table to its tick; each end says what crates it holds whenever that changes, and
// the client says when its ball has moved half a second on from where it was when the edited crates
// (any list with "d") came. Game.state counts frames and keeps the host's last tick, which the host says
// if it ever sees go back.
constexpr std::string_view kCrates = R"(local quarlo = require("quarlo")
local net = quarlo.net
local names = require("crates")
local cfg = quarlo.app.config()
local Game = {}
Game.state = { frames = 0 }
local crates, balls = {}, {}
local said, edited_at, moved = "", nil, false
function Game.load()
  if cfg.role == "host" then
    for _, id in ipairs(names) do crates[#crates + 1] = { id = id } end
  end
  net.replicate("crates", crates, { key = "id" })
  net.replicate("balls", balls, { key = "id", reliable = false })
  net.start()
end
function Game.fixed_update()
  if net.role() ~= "host" then return end
  balls[1] = balls[1] or { id = 1, x = 0 }
  balls[1].x = net.tick()
end
function Game.update()
  Game.state.frames = Game.state.frames + 1
  if net.role() == "offline" then
    if cfg.role == "host" then net.host({ port = 0 }) else net.join("127.0.0.1:" .. cfg.port) end
  end
  if net.role() ~= cfg.role then return end
  if cfg.role == "host" then
    local last = Game.state.tick or 0
    if net.tick() < last then print("the host's tick went back from " .. last .. " to " .. net.tick()) end
    Game.state.tick = net.tick()
  end
  local ids = {}
  for _, c in ipairs(crates) do ids[#ids + 1] = tostring(c.id) end
  table.sort(ids)
  local now = table.concat(ids, ",")
  if now ~= said then
    said = now
    print(cfg.role .. " holds " .. now)
  end
  local ball = balls[1]
  if cfg.role ~= "client" or not ball then return end
  if not edited_at and now:find("d") then edited_at = ball.x end
  if edited_at and not moved and ball.x > edited_at + 30 then
    moved = true
    print("the client's ball moves on after the reload")
  end
end
return Game
)";

std::string project(std::string_view role, uint16_t port) {
  return fmt::format("name = \"Crates\"\nentry = \"main.lua\"\n[game]\nrole = \"{}\"\nport = {}\n", role, port);
}

// The last line of the log that names what the client holds.
std::string last_holding(const std::string& log) {
  std::istringstream lines(log);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find("client holds ");
    if (at != std::string::npos) last = line.substr(at);
  }
  return last;
}

TEST(HostRunNetReload, AReloadedHostsTablesReplaceWhatItsClientHeld) {
  TempDir hosting{"-reload-host"}, joining{"-reload-client"};
  write_file(hosting / "game" / "quarlo.toml", project("host", 0));
  write_file(hosting / "game" / "main.lua", kCrates);
  write_file(hosting / "game" / "crates.lua", "return { \"a\", \"b\", \"c\" }\n");
  fs::path host_err = hosting / "out" / "stderr.txt";
  // The time limits only end runs that never see what they wait for.
  auto host = testing::start_host_folder(hosting, {"-headless", "-max-seconds=300"}, "", {{"QUARLO_NET_BIND", "127.0.0.1"}});
  ASSERT_TRUE(host->started());
  std::optional<uint16_t> port = testing::wait_for_loopback_port(host_err, 120s);
  ASSERT_TRUE(port) << read_file(host_err);

  write_file(joining / "game" / "quarlo.toml", project("client", *port));
  write_file(joining / "game" / "main.lua", kCrates);
  write_file(joining / "game" / "crates.lua", "return {}\n");
  fs::path client_err = joining / "out" / "stderr.txt";
  auto client = testing::start_host_folder(joining, {"-headless", "-max-seconds=300", "-no-reload"}, "");
  ASSERT_TRUE(client->started());
  ASSERT_TRUE(quarlo::testing::wait_for_text(client_err, "client holds a,b,c", 120s)) << read_file(client_err);

  // The edit keeps c and replaces a and b with d and e.
  write_file(hosting / "game" / "crates.lua", "return { \"c\", \"d\", \"e\" }\n");
  ASSERT_TRUE(quarlo::testing::wait_for_text(host_err, "[script] reloaded main.lua (state kept: yes)", 120s))
      << read_file(host_err);
  EXPECT_TRUE(quarlo::testing::wait_for_text(host_err, "host holds c,d,e", 120s)) << read_file(host_err);
  // Whatever the client makes of the new version's crates, it holds d and e once it has them.
  ASSERT_TRUE(quarlo::testing::wait_for_text(client_err, "d,e", 120s)) << read_file(client_err);
  std::string seen = read_file(client_err);
  EXPECT_EQ(last_holding(seen), "client holds c,d,e") << seen;
  EXPECT_EQ(seen.find("[net] client -> "), std::string::npos) << "the client left its session: " << seen;
  EXPECT_TRUE(quarlo::testing::wait_for_text(client_err, "the client's ball moves on after the reload", 120s))
      << read_file(client_err);
  EXPECT_EQ(read_file(host_err).find("the host's tick went back"), std::string::npos) << read_file(host_err);

  client->signal(SIGTERM);
  host->signal(SIGTERM);
  EXPECT_TRUE(client->wait(120s)) << read_file(client_err);
  EXPECT_TRUE(host->wait(120s)) << read_file(host_err);
}

// The host keeps twelve crates and counts every crate on twice a second. Each load of either end counts
// itself in Game.state (which a reload carries). The client says which crates it holds whenever that
// changes; once a reloaded client holds all twelve it watches six counts go by and says in how many
// frames since then it held anything else.
constexpr std::string_view kCounted = R"lua(local quarlo = require("quarlo")
local net = quarlo.net
local cfg = quarlo.app.config()
local Game = { state = { loads = 0 } }
local crates = {}
local said, since, whole_at, off = "", 0, nil, 0
local all = "1,10,11,12,2,3,4,5,6,7,8,9"
function Game.load()
  Game.state.loads = Game.state.loads + 1
  if cfg.role == "host" then
    for i = 1, 12 do crates[i] = { id = i, n = 0 } end
  end
  net.replicate("crates", crates, { key = "id" })
  net.start()
end
function Game.update(dt)
  if net.role() == "offline" then
    if cfg.role == "host" then net.host({ port = 0 }) else net.join("127.0.0.1:" .. cfg.port) end
  end
  if net.role() ~= cfg.role then return end
  if cfg.role == "host" then
    since = since + dt
    if since >= 0.5 then
      since = 0
      for _, c in ipairs(crates) do c.n = c.n + 1 end
    end
    return
  end
  local ids = {}
  for _, c in ipairs(crates) do ids[#ids + 1] = tostring(c.id) end
  table.sort(ids)
  local now = table.concat(ids, ",")
  if now ~= said then
    said = now
    print("client holds " .. now .. " (load " .. Game.state.loads .. ")")
  end
  if Game.state.loads < 2 then return end
  if not whole_at and now == all then whole_at = crates[1].n end
  if whole_at and now ~= all then off = off + 1 end
  if whole_at and crates[1] and crates[1].n and crates[1].n >= whole_at + 6 then
    print("after the reload, " .. off .. " frames held other crates")
    whole_at = math.huge
  end
end
return Game
)lua";

TEST(HostRunNetReload, AReloadedClientHoldsItsHostsTablesAgain) {
  TempDir hosting{"-reload-host"}, joining{"-reload-client"};
  write_file(hosting / "game" / "quarlo.toml", project("host", 0));
  write_file(hosting / "game" / "main.lua", kCounted);
  fs::path host_err = hosting / "out" / "stderr.txt";
  // The time limits only end runs that never see what they wait for.
  auto host = testing::start_host_folder(hosting, {"-headless", "-max-seconds=300", "-no-reload"}, "",
                                         {{"QUARLO_NET_BIND", "127.0.0.1"}});
  ASSERT_TRUE(host->started());
  std::optional<uint16_t> port = testing::wait_for_loopback_port(host_err, 120s);
  ASSERT_TRUE(port) << read_file(host_err);

  write_file(joining / "game" / "quarlo.toml", project("client", *port));
  write_file(joining / "game" / "main.lua", kCounted);
  fs::path client_err = joining / "out" / "stderr.txt";
  auto client = testing::start_host_folder(joining, {"-headless", "-max-seconds=300"}, "");
  ASSERT_TRUE(client->started());
  const std::string all = "client holds 1,10,11,12,2,3,4,5,6,7,8,9";
  ASSERT_TRUE(quarlo::testing::wait_for_text(client_err, all + " (load 1)", 120s)) << read_file(client_err);

  write_file(joining / "game" / "main.lua", std::string(kCounted) + "-- edited\n");
  ASSERT_TRUE(quarlo::testing::wait_for_text(client_err, "[script] reloaded main.lua (state kept: yes)", 120s))
      << read_file(client_err);
  EXPECT_TRUE(quarlo::testing::wait_for_text(client_err, all + " (load 2)", 120s)) << read_file(client_err);
  EXPECT_TRUE(quarlo::testing::wait_for_text(client_err, "after the reload, 0 frames held other crates", 120s))
      << read_file(client_err);
  std::string seen = read_file(client_err);
  EXPECT_EQ(seen.find("nil"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("[net] client -> "), std::string::npos) << "the client left its session: " << seen;

  client->signal(SIGTERM);
  host->signal(SIGTERM);
  EXPECT_TRUE(client->wait(120s)) << read_file(client_err);
  EXPECT_TRUE(host->wait(120s)) << read_file(host_err);
}

// One game for both ends, whose Game.load hosts or joins ([game] role) as the new version does too. The
// authority gives every peer a car it owns, marked with the load that heard of the peer; a client counts
// laps on its own car while it runs its first load, and once it holds its car in a later load (a reload
// of its own) marks the car, which the host reports. Either end's last line says how its part ended
// ("host done", "client done"), also when the client's session ended.
constexpr std::string_view kLaps = R"lua(local quarlo = require("quarlo")
local net = quarlo.net
local cfg = quarlo.app.config()
local Game = { state = { loads = 0, lap = 0, joined = false } }
local cars = {}
local said, done, frames = "", false, 0
local function say(text) print("load " .. Game.state.loads .. ": " .. text) end
local function car_of(id)
  for _, c in ipairs(cars) do if c.id == id then return c end end
end
function Game.load()
  Game.state.loads = Game.state.loads + 1
  net.replicate("cars", cars, { key = "id", owner = "owner", authority = "owner" })
  if cfg.role == "host" then net.host({ port = 0 }) else net.join("127.0.0.1:" .. cfg.port, { name = "ann" }) end
end
function Game.peer_joined(p)
  say("peer_joined " .. p.id .. " " .. p.user)
  local car = car_of(p.id)  -- a reloaded host may hold it already, from its owner's patch
  if car then car.by = Game.state.loads else cars[#cars + 1] = { id = p.id, owner = p.id, lap = 0, by = Game.state.loads } end
end
function Game.peer_left(p, why) say("peer_left " .. p.id .. " " .. why) end
function Game.update()
  local now = net.role() .. " " .. net.me()
  if now ~= said then said = now say("role " .. now) end
  if done then return end
  if cfg.role == "host" then
    for _, c in ipairs(cars) do
      if c.reloaded then done = true say("host done: car " .. c.id .. " went on at lap " .. c.lap) end
    end
    return
  end
  if Game.state.joined and net.role() == "offline" then
    done = true
    say("client done: its session ended")
    return
  end
  if net.role() ~= "client" then return end
  local mine = car_of(net.me())
  if not mine then return end
  Game.state.joined = true
  frames = frames + 1
  if Game.state.loads == 1 and frames % 6 == 0 then
    mine.lap = mine.lap + 1
    Game.state.lap = mine.lap
    if mine.lap == 3 then say("lap 3") end
  end
  if mine.by > 1 then
    done = true
    say("client done: me " .. net.me() .. ", its car from the host's load " .. mine.by)
  elseif Game.state.loads > 1 then
    done = true
    mine.reloaded = true
    local kept = mine.lap >= Game.state.lap and "kept" or ("lost (" .. mine.lap .. " of " .. Game.state.lap .. ")")
    say("client done: me " .. net.me() .. ", its laps " .. kept)
  end
end
return Game
)lua";

// The two ends of a kLaps session, the client joined as peer 2; `reloads` says which end watches its
// folder (the other runs with -no-reload).
struct LapsSession : testing::HostClientRuns {
  explicit LapsSession(std::string_view reloads) {
    auto args = [&](std::string_view end) {
      // The time limits only end runs that never see what they wait for.
      std::vector<std::string> args{"-headless", "-max-seconds=300"};
      if (end != reloads) args.push_back("-no-reload");
      return args;
    };
    EXPECT_TRUE(start(project, kLaps, args("host"), args("client"))) << read_file(host_err);
    EXPECT_TRUE(quarlo::testing::wait_for_text(client_err, "load 1: role client 2", 120s)) << read_file(client_err);
  }
  // Edits the game of `end` (its folder) and waits for its reload.
  bool edit(const TempDir& end, const fs::path& err) {
    write_file(end / "game" / "main.lua", std::string(kLaps) + "-- edited\n");
    return quarlo::testing::wait_for_text(err, "[script] reloaded main.lua (state kept: yes)", 120s);
  }
  // The rest of `err`'s first line holding `who` + " done: ", once there is one.
  std::string outcome(const fs::path& err, std::string_view who) {
    std::string mark = std::string(who) + " done: ";
    if (!quarlo::testing::wait_for_text(err, mark, 120s)) return "none: " + read_file(err);
    std::string log = read_file(err);
    size_t at = log.find(mark) + mark.size();
    return log.substr(at, log.find('\n', at) - at);
  }
};

TEST(HostRunNetReload, AHostThatHostsInItsLoadKeepsItsClientAcrossAReload) {
  LapsSession run("host");
  ASSERT_TRUE(quarlo::testing::wait_for_text(run.host_err, "load 1: peer_joined 2 ann", 120s)) << read_file(run.host_err);
  ASSERT_TRUE(run.edit(run.hosting, run.host_err)) << read_file(run.host_err);
  EXPECT_EQ(run.outcome(run.client_err, "client"), "me 2, its car from the host's load 2") << read_file(run.client_err);
  std::string host_log = read_file(run.host_err);
  // The new version hears of every peer of the session going on, and none leaves.
  EXPECT_NE(host_log.find("load 2: peer_joined 1 host"), std::string::npos) << host_log;
  EXPECT_NE(host_log.find("load 2: peer_joined 2 ann"), std::string::npos) << host_log;
  EXPECT_NE(host_log.find("load 2: role host 1"), std::string::npos) << host_log;
  EXPECT_EQ(host_log.find("peer_left"), std::string::npos) << host_log;
  std::string client_log = read_file(run.client_err);
  EXPECT_EQ(client_log.find("[net] client -> "), std::string::npos) << client_log;
}

TEST(HostRunNetReload, AClientThatJoinsInItsLoadStaysTheSamePeerAcrossAReload) {
  LapsSession run("client");
  ASSERT_TRUE(quarlo::testing::wait_for_text(run.client_err, "load 1: lap 3", 120s)) << read_file(run.client_err);
  ASSERT_TRUE(run.edit(run.joining, run.client_err)) << read_file(run.client_err);
  EXPECT_EQ(run.outcome(run.client_err, "client"), "me 2, its laps kept") << read_file(run.client_err);
  // The host still holds the laps the client counted before its reload.
  std::string went_on = run.outcome(run.host_err, "host");
  ASSERT_TRUE(went_on.starts_with("car 2 went on at lap ")) << read_file(run.host_err);
  EXPECT_GE(std::stoi(went_on.substr(went_on.rfind(' ') + 1)), 3) << went_on;
  std::string host_log = read_file(run.host_err);
  EXPECT_EQ(host_log.find("peer_left"), std::string::npos) << host_log;
  EXPECT_EQ(host_log.find("peer_joined 3"), std::string::npos) << host_log;
}

}  // namespace
}  // namespace quarlo::player
