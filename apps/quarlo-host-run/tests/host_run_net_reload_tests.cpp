// A game reloaded while it is in a session, both quarlo-host-run processes over UDP on loopback: after a
// host's reload its replicated tables are what its client holds, whatever the old version sent, and its
// snapshots go on moving the client's items; after a client's reload the client holds the host's tables
// again, however the host changed them meanwhile.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <sstream>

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

}  // namespace
}  // namespace quarlo::player
