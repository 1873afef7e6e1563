// A recorded client against a host in another process over UDP on loopback: while the recorded game is
// in a network session its frames wait for the wall clock, so the host sees it play in real time.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <sstream>

#include "host_run_game.h"
#include "quarlo/testing/child_process.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// One game for both ends: [game] role says which. Each player owns a square that its input moves right;
// the host simulates it and the client predicts its own.
constexpr std::string_view kSquares = R"(local quarlo = require("quarlo")
local net = quarlo.net
local Game = {}
local avatars = {}
local frames = 0
local cfg = quarlo.app.config()
function Game.load()
  net.replicate("avatars", avatars, { key = "id", owner = "owner", reliable = false, lerp = { "x" }, predict = true })
  if cfg.role == "host" then net.host({ port = 0 }) else net.join("127.0.0.1:" .. cfg.port) end
end
function Game.peer_joined(p) table.insert(avatars, { id = p.id, owner = p.id, x = 0 }) end
function Game.fixed_update()
  for _, a in ipairs(avatars) do
    local input = net.input_of(a.owner)
    if input and input.right then a.x = a.x + 2 end
  end
end
function Game.predict(_dt, input)
  for _, a in ipairs(avatars) do
    if a.owner == net.me() and input and input.right then a.x = a.x + 2 end
  end
end
function Game.update()
  frames = frames + 1
  if net.role() == "client" then net.input({ right = true }) end
  if cfg.role == "client" and frames == 90 then
    local s = net.stats()
    print(string.format("role %s corrections %d max_correction %.1f", net.role(), s.corrections, s.max_correction))
  end
end
function Game.draw() quarlo.draw.clear({ r = 0.1, g = 0.2, b = 0.3 }) end
return Game
)";

std::string project(std::string_view role, uint16_t port) {
  return fmt::format("name = \"Squares\"\nentry = \"main.lua\"\n[window]\nwidth = 160\nheight = 120\n"
                     "[game]\nrole = \"{}\"\nport = {}\n",
                     role, port);
}

struct Stamp {
  double time, wall;  // game seconds and wall seconds since the recording began
};

std::vector<Stamp> frame_stamps(const fs::path& csv) {
  std::istringstream in(read_file(csv));
  std::string line;
  std::getline(in, line);  // the header
  std::vector<Stamp> out;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    if (cells.size() == 6) out.push_back({std::stod(cells[2]), std::stod(cells[3])});
  }
  return out;
}

TEST(HostRunNetRecord, ARecordedClientKeepsToTheWallClock) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-net-record"}, hosting_dir{"-net-host"};
  write_file(hosting_dir / "game" / "quarlo.toml", project("host", 0));
  write_file(hosting_dir / "game" / "main.lua", kSquares);
  fs::path host_err = hosting_dir / "out" / "stderr.txt";
  auto started = testing::start_host_folder(hosting_dir, {"-headless", "-max-seconds=300"}, "",
                                            {{"QUARLO_NET_BIND", "127.0.0.1"}});
  quarlo::testing::ChildProcess& host = *started;
  ASSERT_TRUE(host.started());
  std::optional<uint16_t> hosted = testing::wait_for_loopback_port(host_err, 120s);
  ASSERT_TRUE(hosted) << read_file(host_err);
  uint16_t port = *hosted;

  write_file(dir / "game" / "quarlo.toml", project("client", port));
  write_file(dir / "game" / "main.lua", kSquares);
  testing::RunResult client =
      testing::run_host_folder(dir, {"-record=frames/", "-record-to=90", "-record-fps=30", "-record-audio=off"}, x.display());
  host.signal(SIGTERM);
  ASSERT_TRUE(host.wait(120s)) << read_file(host_err);

  ASSERT_EQ(client.exit_code, 0) << client.err;
  EXPECT_NE(client.err.find("[host] record: the game is in a network session; frames keep to the wall clock"),
            std::string::npos)
      << client.err;
  EXPECT_NE(client.err.find("[main.lua] role client corrections "), std::string::npos) << client.err;
  std::vector<Stamp> stamps = frame_stamps(dir / "frames" / "frames.csv");
  ASSERT_EQ(stamps.size(), 90u);
  // Never ahead of the wall clock: each frame starts no sooner than one interval after the one before
  // (a slow machine may fall behind, which the recording cannot help).
  for (size_t i = 1; i < stamps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(stamps[i].time - stamps[0].time, stamps[i].wall - stamps[0].wall + 0.002);
  }
}

}  // namespace
}  // namespace quarlo::player
