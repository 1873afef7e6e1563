// A game that starts offline and then hosts, in its Game.load or frames later, with a client joining it
// from another quarlo-host-run process over UDP on loopback: the host's own player is one peer to the
// game, heard of once, so a players table keyed by peer id is sent to the client whole.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "host_run_game.h"

namespace quarlo::player {
namespace {

using namespace std::chrono_literals;
using testing::read_file;

// [game] role says which end; `hosts` whether the host hosts in its Game.load, right after its start,
// or in the first frame that finds it offline. Every peer_joined adds a player; the client says which
// players it holds whenever that changes.
constexpr std::string_view kPlayers = R"lua(local quarlo = require("quarlo")
local net = quarlo.net
local cfg = quarlo.app.config()
local Game = {}
local players, heard = {}, {}
local said, hosted = "", false
function Game.load()
  net.replicate("players", players, { key = "id" })
  if cfg.role == "client" then
    net.join("127.0.0.1:" .. cfg.port, { name = "ann" })
    return
  end
  net.start()
  if cfg.hosts == "in load" then
    hosted = true
    net.host({ port = 0 })
  end
end
function Game.peer_joined(p)
  heard[p.id] = (heard[p.id] or 0) + 1
  print("peer_joined " .. p.id .. " heard " .. heard[p.id] .. " time(s)")
  players[#players + 1] = { id = p.id, name = p.name }
end
function Game.update()
  if cfg.role == "host" then
    if not hosted and net.role() == "offline" then
      hosted = true
      net.host({ port = 0 })
    end
    return
  end
  local ids = {}
  for _, p in ipairs(players) do ids[#ids + 1] = tostring(p.id) end
  local now = table.concat(ids, ",")
  if now ~= said then
    said = now
    print("client holds players " .. now)
  end
end
return Game
)lua";

std::string project(std::string_view role, uint16_t port, std::string_view hosts) {
  return fmt::format("name = \"Players\"\nentry = \"main.lua\"\n[game]\nrole = \"{}\"\nport = {}\nhosts = \"{}\"\n", role,
                     port, hosts);
}

TEST(HostRunNetStart, AGameThatStartsThenHostsHearsOfItsOwnPlayerOnce) {
  for (std::string_view hosts : {"in load", "later"}) {
    SCOPED_TRACE(hosts);
    testing::HostClientRuns run;
    // The time limits only end runs that never see what they wait for.
    std::vector<std::string> args{"-headless", "-max-seconds=300", "-no-reload"};
    auto project_of = [&](std::string_view role, uint16_t port) { return project(role, port, hosts); };
    ASSERT_TRUE(run.start(project_of, kPlayers, args, args)) << read_file(run.host_err);
    // By the client's join the host has heard of its own player, once, and sent its players; they reach
    // the client whole.
    ASSERT_TRUE(quarlo::testing::wait_for_text(run.host_err, "peer_joined 2 heard", 120s)) << read_file(run.host_err);
    std::string host_log = read_file(run.host_err);
    EXPECT_NE(host_log.find("peer_joined 1 heard 1 time(s)"), std::string::npos) << host_log;
    ASSERT_EQ(host_log.find("peer_joined 1 heard 2 time(s)"), std::string::npos) << host_log;
    ASSERT_EQ(host_log.find("is not sent"), std::string::npos) << host_log;
    EXPECT_TRUE(quarlo::testing::wait_for_text(run.client_err, "client holds players 1,2", 120s))
        << read_file(run.client_err);
  }
}

}  // namespace
}  // namespace quarlo::player
