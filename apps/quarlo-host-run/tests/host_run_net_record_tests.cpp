// A recorded client, and a client a play file drives, against a host in another process over UDP on
// loopback: while a game whose frames step fixed game time is in a network session, its frames wait for
// the wall clock, so the host sees it play in real time.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <cstdio>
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
// the host simulates it and the client predicts its own. `client_report` runs in a client's every
// Game.update.
std::string squares(std::string_view client_report) {
  return fmt::format(R"(local quarlo = require("quarlo")
local net = quarlo.net
local Game = {{}}
local avatars = {{}}
local frames = 0
local cfg = quarlo.app.config()
function Game.load()
  net.replicate("avatars", avatars, {{ key = "id", owner = "owner", reliable = false, lerp = {{ "x" }}, predict = true }})
  if cfg.role == "host" then net.host({{ port = 0 }}) else net.join("127.0.0.1:" .. cfg.port, {{ name = cfg.player }}) end
end
function Game.peer_joined(p) table.insert(avatars, {{ id = p.id, owner = p.id, x = 0 }}) end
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
  if net.role() == "client" then net.input({{ right = true }}) end
  if cfg.role == "client" then
{}
  end
end
function Game.draw() quarlo.draw.clear({{ r = 0.1, g = 0.2, b = 0.3 }}) end
return Game
)",
                     client_report);
}

constexpr std::string_view kReportAtFrame90 = R"(    if frames == 90 then
      local s = net.stats()
      print(string.format("role %s corrections %d max_correction %.1f", net.role(), s.corrections, s.max_correction))
    end)";

// `player` names a client's user: each client of one host needs its own.
std::string project(std::string_view role, uint16_t port, std::string_view player = "ann") {
  return fmt::format("name = \"Squares\"\nentry = \"main.lua\"\n[window]\nwidth = 160\nheight = 120\n"
                     "[game]\nrole = \"{}\"\nport = {}\nplayer = \"{}\"\n",
                     role, port, player);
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

// The hosting end, headless in a folder of its own until the test signals it.
struct Host {
  TempDir dir{"-net-host"};
  std::unique_ptr<quarlo::testing::ChildProcess> process;
  fs::path err = dir / "out" / "stderr.txt";
  std::optional<uint16_t> port;

  explicit Host(std::string_view client_report) {
    write_file(dir / "game" / "quarlo.toml", project("host", 0));
    write_file(dir / "game" / "main.lua", squares(client_report));
    process = testing::start_host_folder(dir, {"-headless", "-max-seconds=300"}, "", {{"QUARLO_NET_BIND", "127.0.0.1"}});
    if (process->started()) port = testing::wait_for_loopback_port(err, 120s);
  }
  bool ends() {
    process->signal(SIGTERM);
    return process->wait(120s).has_value();
  }
};

TEST(HostRunNetRecord, ARecordedClientKeepsToTheWallClock) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-net-record"};
  Host host(kReportAtFrame90);
  ASSERT_TRUE(host.port) << read_file(host.err);

  write_file(dir / "game" / "quarlo.toml", project("client", *host.port));
  write_file(dir / "game" / "main.lua", squares(kReportAtFrame90));
  testing::RunResult client =
      testing::run_host_folder(dir, {"-record=frames/", "-record-to=90", "-record-fps=30", "-record-audio=off"}, x.display());
  ASSERT_TRUE(host.ends()) << read_file(host.err);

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

// From the client's first frame as one, 6 s of game time; then the game time, the wall time and the
// corrections it met, and the run ends.
constexpr std::string_view kReportAfterSixSeconds = R"(    if net.role() == "client" then
      if not t0 then t0, w0 = quarlo.time.now(), quarlo.time.clock() end
      if quarlo.time.now() - t0 >= 6 then
        print(string.format("game %.3f wall %.3f corrections %d", quarlo.time.now() - t0, quarlo.time.clock() - w0,
                            net.stats().corrections))
        quarlo.app.quit()
      end
    end)";

struct Report {
  double game = 0, wall = 0;
  int corrections = -1;
};

std::optional<Report> report_of(const std::string& err) {
  size_t at = err.find("[main.lua] game ");
  if (at == std::string::npos) return std::nullopt;
  Report r;
  if (std::sscanf(err.c_str() + at, "[main.lua] game %lf wall %lf corrections %d", &r.game, &r.wall, &r.corrections) != 3)
    return std::nullopt;
  return r;
}

// A headless client driven by a play file steps 1/60 s of game time a frame; in a session it waits for
// the wall clock, as a plain client (whose frames measure the clock) keeps to it. Without the wait it
// runs far ahead of the wall clock, which the pace shows. A loaded machine can only slow a client down,
// so only the pace's upper bound is checked. Its corrections stay near the plain client's; the margin
// is for a loaded machine, where a client stalled past its repeated inputs is corrected at every
// snapshot until it catches up.
TEST(HostRunNetRecord, AClientAPlayFileDrivesKeepsToTheWallClock) {
  Host host(kReportAfterSixSeconds);
  ASSERT_TRUE(host.port) << read_file(host.err);
  TempDir played_dir{"-net-play"}, plain_dir{"-net-plain"};
  for (const TempDir* d : {&played_dir, &plain_dir}) {
    write_file(*d / "game" / "quarlo.toml", project("client", *host.port, d == &played_dir ? "ann" : "bob"));
    write_file(*d / "game" / "main.lua", squares(kReportAfterSixSeconds));
  }
  write_file(played_dir / "idle.lua", "return function() end\n");
  auto played = testing::start_host_folder(played_dir, {"-headless", "-play=" + (played_dir / "idle.lua").string()}, "");
  auto plain = testing::start_host_folder(plain_dir, {"-headless"}, "");
  std::optional<quarlo::testing::ExitStatus> played_end = played->wait(120s), plain_end = plain->wait(120s);
  ASSERT_TRUE(host.ends()) << read_file(host.err);
  std::string played_err = read_file(played_dir / "out" / "stderr.txt"), plain_err = read_file(plain_dir / "out" / "stderr.txt");
  ASSERT_TRUE(played_end && plain_end) << played_err << plain_err;
  EXPECT_EQ(played_end->code, 0) << played_err;
  EXPECT_NE(played_err.find("[host] the game is in a network session; frames keep to the wall clock"), std::string::npos)
      << played_err;
  std::optional<Report> p = report_of(played_err), q = report_of(plain_err);
  ASSERT_TRUE(p) << played_err;
  ASSERT_TRUE(q) << plain_err;
  double pace = p->game / p->wall;
  EXPECT_LE(pace, 1.1) << played_err;
  EXPECT_LE(p->corrections, q->corrections + 40) << played_err << plain_err;
}

}  // namespace
}  // namespace quarlo::player
