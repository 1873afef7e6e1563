// End to end: a networked game under quarlo-test as under the player. Its tests' hosts bind the
// loopback address unless the project or the environment names one, every load starts offline with the
// local peer announced as the player announces it (and hosting later is the same player, heard of once),
// and a test's resize ends with that test.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "player_install.h"
#include "test_files.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::has_message;
using testing::Install;
using testing::read_file;
using testing::RunResult;
using testing::run_program;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kProject = "name = \"Lobby\"\nentry = \"main.lua\"\n[window]\nwidth = 640\nheight = 360\n";

// Offline the game waits; its Host button, pinned to the bottom right, hosts on a port the system picks.
// It keeps who joined, as a game that keys its players by peer does, and says so at frame 10.
constexpr std::string_view kLobby = R"(local quarlo = require("quarlo")
local net = quarlo.net
local Game = {}
local joined = {}
local frames = 0
function Game.load() net.start() end
function Game.peer_joined(p) joined[#joined + 1] = p.id .. " " .. p.user end
function Game.joined() return table.concat(joined, ", ") end
function Game.update()
  frames = frames + 1
  if frames == 10 then print("joined: " .. Game.joined()) end
end
function Game.ui()
  quarlo.ui.hud("bottom_right", function()
    if quarlo.ui.button("Host") then net.host({ port = 0 }) end
  end)
end
return Game
)";

// The first test hosts, loads the game again and resizes the window; the second loads it once more.
constexpr std::string_view kLobbyTests = R"(local quarlo = require("quarlo")
local t = quarlo.test
local net = quarlo.net
local project_rect

local function rect_text(r) return string.format("%g %g %g %g", r.x, r.y, r.w, r.h) end

t.test("a click on Host hosts; the next load is offline", function()
  local game = t.load("main.lua")
  t.step(game, 10 / 60)
  t.expect_eq(game.joined(), "1 local")
  project_rect = rect_text(t.find("Host").rect)
  t.click("Host")
  t.step(game, 0.1)
  t.expect_eq(net.role(), "host")
  t.expect_eq(game.joined(), "1 local")  -- the same player, hosting now
  t.expect_eq(net.peers()[1].user, "host")
  local again = t.load("main.lua")
  t.step(again, 10 / 60)
  t.expect_eq(net.role(), "offline")
  t.expect_eq(again.joined(), "1 local")
  t.expect_eq(#net.peers(), 1)
  t.resize(320, 200)
  t.step(again, 2 / 60)
  t.expect(rect_text(t.find("Host").rect) ~= project_rect, "the resize moved the button")
end)

t.test("the next test's load is offline at the project's window size", function()
  local game = t.load("main.lua")
  t.step(game, 10 / 60)
  t.expect_eq(net.role(), "offline")
  t.expect_eq(game.joined(), "1 local")
  t.expect_eq(rect_text(t.find("Host").rect), project_rect)
end)
)";

constexpr std::string_view kClickHost = "return function(t, frame) if frame == 5 then t.click(\"Host\") end end\n";

// A game folder: its project and its files by path (the lobby game, its tests and play file unless
// others are given).
struct Folder {
  TempDir dir{"-test-net"};
  fs::path game = dir / "game";
  explicit Folder(std::string_view project,
                  const std::map<std::string, std::string_view>& files = {{"main.lua", kLobby},
                                                                          {"tests/lobby_test.lua", kLobbyTests},
                                                                          {"plays/host.lua", kClickHost}}) {
    write_file(game / "quarlo.toml", project);
    for (const auto& [path, text] : files) write_file(game / path, text);
  }
  // quarlo-test with `args` after the game folder (--play goes before it), the whole log on standard error.
  RunResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {}) const {
    std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}, {"HOME", (dir / "home").string()},
                                           {"QUARLO_LOG", "info"}};
    env.insert(extra.begin(), extra.end());
    std::vector<std::string> argv;
    for (const std::string& a : args)
      if (a.starts_with("--")) argv.push_back(a);
    argv.push_back(game.string());
    for (const std::string& a : args)
      if (!a.starts_with("--")) argv.push_back(a);
    fs::create_directories(dir / "out");
    return run_program(QUARLO_TEST_EXE, argv, env, dir.path(), dir / "out");
  }
};

TEST(TestRunNetEndToEnd, EveryLoadStartsOfflineWithTheLocalPeerAtTheProjectsSize) {
  Folder f(kProject);
  RunResult r = f.run({"tests/lobby_test.lua"});
  EXPECT_EQ(r.out,
            "ok a click on Host hosts; the next load is offline\n"
            "ok the next test's load is offline at the project's window size\n")
      << r.err;
  EXPECT_EQ(r.exit_code, 0);
}

TEST(TestRunNetEndToEnd, TheLocalPeerIsAnnouncedAsInThePlayer) {
  Install p;
  p.game(kProject, kLobby);
  RunResult played = p.run({"--headless", "--max-frames=12"});
  EXPECT_EQ(played.exit_code, 0) << played.err;
  EXPECT_NE(played.err.find("[main.lua] joined: 1 local\n"), std::string::npos) << played.err;

  Folder f(kProject);  // the test's half: its first load says the same at the same frame
  RunResult tested = f.run({"tests/lobby_test.lua"});
  EXPECT_NE(tested.err.find("[tests/lobby_test.lua] joined: 1 local\n"), std::string::npos) << tested.err;
}

TEST(TestRunNetEndToEnd, ATestsHostBindsLoopbackUnlessTheProjectOrTheEnvironmentSaysOtherwise) {
  struct Case {
    const char* name;
    std::string net_table;  // appended to the project
    std::optional<std::string> env_bind;
    bool play;  // --play with a file that clicks Host, not the tests
    const char* bound;
  } cases[] = {
      {"neither: loopback", "", std::nullopt, false, "127.0.0.1"},
      {"neither, --play: loopback", "", std::nullopt, true, "127.0.0.1"},
      {"[net] bind", "[net]\nbind = \"127.0.0.2\"\n", std::nullopt, false, "127.0.0.2"},
      {"QUARLO_NET_BIND over [net] bind", "[net]\nbind = \"127.0.0.2\"\n", "127.0.0.3", true, "127.0.0.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f(std::string(kProject) + c.net_table);
    std::map<std::string, std::string> env;
    if (c.env_bind) env["QUARLO_NET_BIND"] = *c.env_bind;
    RunResult r = c.play ? f.run({"--play=" + (f.game / "plays" / "host.lua").string(), "--max-frames=30"}, env)
                         : f.run({"tests/lobby_test.lua"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has_message(r.err, std::string("[net] hosting on ") + c.bound + ":")) << r.err;
  }
}

// A game with an input schema whose every peer saves its own id under one name and reads it back.
constexpr std::string_view kDrive = R"(local quarlo = require("quarlo")
local net = quarlo.net
local Game = { state = {} }
function Game.load()
  net.schema("Drive", { steer = net.num(-1, 1, 0.01), gear = net.int(1, 5) })
  net.start({ input = "Drive" })
end
function Game.update()
  local s = Game.state
  if s.saved ~= nil then
    s.read = quarlo.save.read("best", 1, { by = -1 }).by
  elseif net.role() == "server" or net.role() == "client" then
    s.saved = net.me()
    quarlo.save.write("best", 1, { by = s.saved })
  end
end
return Game
)";

constexpr std::string_view kDriveTests = R"(local quarlo = require("quarlo")
local t = quarlo.test
t.test("an input that does not fit says which field and why", function()
  local game = t.load("main.lua")
  t.step(game, 2 / 60)
  quarlo.net.input({ steer = 0.5, gear = 3 })
  for _, c in ipairs({
    { { steer = 2, gear = 3 }, "Drive.steer expected -1..1, got 2" },
    { { steer = 0 }, "Drive.gear expected integer, got nil" },
    { { steer = 0, gear = "top" }, "Drive.gear expected integer, got string" },
  }) do
    local ok, why = pcall(quarlo.net.input, c[1])
    t.expect(not ok and tostring(why):find("quarlo.net.input: argument 1 (t) " .. c[2], 1, true), tostring(why))
  end
end)
t.test("every simulated peer reads its own save", function()
  quarlo.save.write("best", 1, { by = 99 })
  local sim = t.net.clients(2)
  sim:step(0.1)
  for i = 0, 2 do t.expect_eq(sim:state(i).read, sim:me(i)) end
  t.expect_eq(quarlo.save.read("best", 1).by, 99)
end)
)";

TEST(TestRunNetEndToEnd, InputsAreCheckedWhereGivenAndSimulatedPeersKeepTheirOwnSaves) {
  Folder f("name = \"Drive\"\nentry = \"main.lua\"\n", {{"main.lua", kDrive}, {"tests/drive_test.lua", kDriveTests}});
  fs::path saves = f.dir / "saves";
  RunResult r = f.run({"--save-root=" + saves.string(), "tests/drive_test.lua"});
  EXPECT_EQ(r.out,
            "ok an input that does not fit says which field and why\n"
            "ok every simulated peer reads its own save\n")
      << r.err;
  EXPECT_EQ(r.exit_code, 0);
  // The second test's folder holds the test's own save, and one folder per peer beside it.
  for (const char* save : {"best.sav", "sim1-server/best.sav", "sim1-player1/best.sav", "sim1-player2/best.sav"}) {
    EXPECT_TRUE(fs::is_regular_file(saves / "test_2" / save)) << save;
  }
}

}  // namespace
}  // namespace quarlo::player
