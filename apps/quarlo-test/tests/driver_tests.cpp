// driver_tests.cpp: quarlo-test end to end on fixture games: the exact report and exit status, the
// log it shows, test time limits, the folders it checks and makes, a signal, and API values as a game's
// tests see them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "quarlo/testing/child_process.h"
#include "quarlo/testing/files.h"
#include "quarlo/testing/flac_bytes.h"
#include "quarlo/testing/temp_dir.h"

namespace {

struct Outcome {
  std::string out;
  int status = -1;
};

// Runs quarlo-test with `args` (a shell's words), QUARLO_LOG unset unless `log` sets it.
Outcome run(const std::string& args, const std::string& log = "") {
  bool logged = args.ends_with(" 2>&1");
  std::string env = log.empty() ? "env -u QUARLO_LOG " : "env QUARLO_LOG=" + log + " ";
  std::string command = env + std::string(QUARLO_TEST_EXE) + " " + args + (logged ? "" : " 2>/dev/null");
  Outcome o;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return o;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) o.out.append(buf, n);
  int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

const std::string kFixture = std::string(QUARLO_FIXTURE_DIR) + "/fixture";

}  // namespace

TEST(QuarloTest, ReportsEveryTestOfEveryFileInOrder) {
  struct Case {
    const char* name;
    std::string args;
    std::string out;
    int status;
  } cases[] = {
      {"the default files, sorted", kFixture,
       "ok confirm scores\nok seed\nok passes\nFAIL fails: tests/b_mixed.tl:9: sum: expected 3, got 2\n"
       "FAIL tests/c_broken.lua: tests/c_broken.lua:1: syntax error near 'is'\n",
       1},
      {"named files only, all passing", kFixture + " tests/a_pass.lua", "ok confirm scores\nok seed\n", 0},
      {"the seed option", "--seed=7 " + kFixture + " tests/a_pass.lua",
       "ok confirm scores\nFAIL seed: tests/a_pass.lua:8: expected 1, got 7\n", 1},
      {"a file outside the game directory cannot start", kFixture + " ../escape.lua",
       "FAIL ../escape.lua: path '../escape.lua' leads outside the game directory", 1},
      {"a file named by an absolute path inside the game", kFixture + " " + kFixture + "/tests/a_pass.lua",
       "ok confirm scores\nok seed\n", 0},
      {"an absolute path outside the game cannot start", kFixture + " " + std::string(QUARLO_FIXTURE_DIR) + "/x.lua",
       "FAIL " + std::string(QUARLO_FIXTURE_DIR) + "/x.lua: path '" + std::string(QUARLO_FIXTURE_DIR) +
           "/x.lua' is absolute; game files are named relative to the game directory\n",
       1},
      {"a bad command line", "--frames=3 " + kFixture, "", 2},
      {"no game directory", "", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = run(c.args);
    if (std::string(c.name).starts_with("a file outside")) EXPECT_TRUE(o.out.starts_with(c.out)) << o.out;
    else EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.status, c.status);
  }
}

namespace {

// A game that asks for too much: a mesh and a map past their budgets are refused with their messages
// at once, a sound file that lies about its length fails without ending the run, and a long sound
// arrives over frames while the game goes on.
constexpr const char* kTests = R"lua(local quarlo = require("quarlo")
local t = quarlo.test
t.test("a lathe past the budget", function()
  local p = {} for i = 1, 20000 do p[i] = {1, i} end
  local ok, e = pcall(quarlo.mesh.lathe, p, {sides = 256})
  t.expect(not ok)
  t.expect_eq(tostring(e):match("quarlo.mesh.lathe: .*"), "quarlo.mesh.lathe: would make 10239488 triangles (at most 4194304)")
end)
t.test("an outline of 50000 points", function()
  local p = {} for i = 1, 50000 do local a = i / 50000 * 2 * math.pi p[i] = {10 * math.cos(a), 10 * math.sin(a)} end
  local ok, e = pcall(quarlo.map.build, {sectors = {{points = p, floor = 0, ceiling = 3}}})
  t.expect(not ok)
  t.expect(tostring(e):find("sectors[1].points: expected at most 4096 points, got 50000", 1, true), tostring(e))
end)
t.test("sounds that lie fail, a long one arrives over frames", function()
  local g = t.load("main.lua")
  local frames = 0
  while not quarlo.assets.ready(g.lie) and frames < 60 do t.step(g, 1 / 60) frames = frames + 1 end
  t.expect(quarlo.assets.ready(g.lie), "the lying file is answered")
  t.expect(not quarlo.assets.ready(g.long), "the long file still decodes")
  t.step(g, 1)
  t.expect(quarlo.assets.ready(g.long), "the long file is answered")
end)
)lua";

}  // namespace

TEST(QuarloTest, OversizedRequestsAreRefusedAndTheRunGoesOn) {
  quarlo::testing::TempDir folder("oversized");
  quarlo::testing::write_file(folder / "game/quarlo.toml", "name = \"Oversized\"\nentry = \"main.lua\"\n");
  quarlo::testing::write_file(folder / "game/main.lua", R"(local quarlo = require("quarlo")
local Game = {}
function Game.load() Game.lie = quarlo.assets.sound("lie.flac") Game.long = quarlo.assets.sound("long.flac") end
return Game
)");
  quarlo::testing::write_file(folder / "game/tests/oversized.lua", kTests);
  auto put = [&](const char* name, const std::vector<uint8_t>& bytes) {
    quarlo::testing::write_file(folder / "game" / name,
                                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  put("lie.flac", quarlo::testing::flac_bytes({2, 44100, 16, 4096, 1, (uint64_t{1} << 36) - 1, 0}));
  put("long.flac", quarlo::testing::flac_bytes({2, 48000, 16, 48000, 30, 0, 1000}));  // 2.9 M samples

  Outcome o = run((folder / "game").string() + " 2>&1");
  EXPECT_EQ(o.status, 0) << o.out;
  for (const char* line : {"ok a lathe past the budget\n", "ok an outline of 50000 points\n",
                           "ok sounds that lie fail, a long one arrives over frames\n"})
    EXPECT_NE(o.out.find(line), std::string::npos) << line << o.out;
  EXPECT_NE(o.out.find("lie.flac: longer than 300 s (1558265 s)"), std::string::npos) << o.out;
}

namespace {

// A 16-bit mono WAV at 8000 Hz of `frames` silent frames, its 44-byte header first.
std::string silent_wav(uint32_t frames) {
  std::string w = "RIFF....WAVEfmt ";
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w += static_cast<char>((v >> (8 * i)) & 0xFF); };
  auto u16 = [&](uint16_t v) { w += static_cast<char>(v & 0xFF), w += static_cast<char>(v >> 8); };
  u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
  w += "data";
  u32(frames * 2);
  w.append(size_t{frames} * 2, '\0');
  uint32_t riff = static_cast<uint32_t>(w.size() - 8);
  for (int i = 0; i < 4; ++i) w[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
  return w;
}

// A game asking for a sound that plays, one cut short inside its header and one that is not there.
constexpr const char* kSoundsGame = R"(local quarlo = require("quarlo")
local Game = {}
function Game.load()
  Game.sounds = { quarlo.assets.sound("sfx/good.wav"), quarlo.assets.sound("sfx/cut.wav"),
                  quarlo.assets.sound("sfx/gone.wav") }
end
return Game
)";
constexpr const char* kSoundsTests = R"(local quarlo = require("quarlo")
local t = quarlo.test
t.test("every sound is answered", function()
  local g = t.load("main.lua")
  t.step(g, 0.5)
  for _, s in ipairs(g.sounds) do t.expect(quarlo.assets.ready(s)) end
end)
)";

}  // namespace

TEST(QuarloTest, ASoundThatFailsSaysWhyAndOnlyAMissingOneSuggestsThePath) {
  quarlo::testing::TempDir folder("sounds");
  quarlo::testing::write_file(folder / "game/quarlo.toml", "name = \"Sounds\"\nentry = \"main.lua\"\n");
  quarlo::testing::write_file(folder / "game/main.lua", kSoundsGame);
  quarlo::testing::write_file(folder / "game/tests/sounds.lua", kSoundsTests);
  quarlo::testing::write_file(folder / "game/sfx/good.wav", silent_wav(800));
  quarlo::testing::write_file(folder / "game/sfx/cut.wav", silent_wav(800).substr(0, 40));  // ends in "data"

  Outcome o = run((folder / "game").string() + " 2>&1");
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("ok every sound is answered\n"), std::string::npos) << o.out;
  auto line_for = [&](const char* name) {
    size_t end = o.out.find(": " + (folder / "game/sfx" / name).string() + "\n");
    if (end == std::string::npos) return std::string();
    size_t begin = o.out.rfind("quarlo.assets: ", end);
    return begin == std::string::npos ? std::string() : o.out.substr(begin, end - begin);
  };
  EXPECT_EQ(line_for("cut.wav"), "quarlo.assets: sound unusable (no data chunk); it plays nothing") << o.out;
  EXPECT_EQ(line_for("gone.wav"), "quarlo.assets: sound not found or unreadable (the game is fine; check the path)")
      << o.out;
  EXPECT_EQ(line_for("good.wav"), "") << o.out;
}

namespace {

// Runs quarlo-test with the log (standard error) folded into the output.
Outcome run_logged(const std::string& args, const std::string& log = "") { return run(args + " 2>&1", log); }

// Runs that end with `status`, their output (the log folded in) holding `message`.
struct ExitCase {
  const char* name;
  std::string args;
  int status;
  std::string message;
};
void expect_exits(const std::vector<ExitCase>& cases) {
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = run_logged(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_NE(o.out.find(c.message), std::string::npos) << o.out;
  }
}

// The report's lines of an output with the log folded in: every line that is not a log line.
std::string report_of(const std::string& out) {
  std::string report;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    if (!line.starts_with("[")) report += line;
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return report;
}

using quarlo::testing::TempDir;
using quarlo::testing::write_file;

constexpr const char* kProject = "name = \"Fixture\"\nentry = \"main.lua\"\n";
constexpr const char* kEmptyGame = "local Game = {}\nreturn Game\n";

// A game folder at `dir`: the project file and `main_lua`.
void write_game(const std::filesystem::path& dir, std::string_view main_lua = kEmptyGame) {
  write_file(dir / "quarlo.toml", kProject);
  write_file(dir / "main.lua", main_lua);
}

}  // namespace

TEST(QuarloTestPlay, APlayFileDrivesAHeadlessRunOfTheGame) {
  quarlo::testing::TempDir folder("play-run");
  quarlo::testing::write_file(folder / "game/quarlo.toml", "name = \"Jumper\"\nentry = \"main.lua\"\n");
  quarlo::testing::write_file(folder / "game/main.lua", R"(local quarlo = require("quarlo")
local Game = {}
function Game.load() quarlo.input.bind("jump", "space") end
function Game.update()
  if quarlo.input.pressed("jump") then print("jumped at frame " .. quarlo.time.frame()) end
end
return Game
)");
  quarlo::testing::write_file(folder / "jump.lua",
                              "return function(t, frame) if frame == 10 then t.press('space', 0.1) end end\n");
  std::string game = (folder / "game").string(), play = (folder / "jump.lua").string();

  Outcome o = run_logged("--play=" + play + " --max-frames=30 " + game);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("[script] play: " + play + " drives the input"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("[main.lua] jumped at frame 11"), std::string::npos) << o.out;  // one frame after the press
  EXPECT_EQ(o.out.find("jumped at frame 12"), std::string::npos);

  expect_exits({
      {"frames without a play file", "--max-frames=3 " + game, 2, "--max-frames is for a play run"},
      {"no frames", "--play=" + play + " --max-frames=0 " + game, 2, "--max-frames must be a whole number > 0"},
      {"test files in a play run", "--play=" + play + " " + game + " tests/a.lua", 2, "a play run takes no test files"},
  });
}

// A play run is a smoke test: a game that does not load, and an error the game or the play file raised,
// fail it, as they fail quarlo-host-run -play; the clean run above exits 0. The game that does not load
// has no frame limit: its run ends at once.
TEST(QuarloTestPlay, AGameThatFailsOrAnErrorOfThePlayFileFailsThePlayRun) {
  TempDir folder("play-errors");
  write_game(folder / "failing", "local quarlo = require('quarlo')\nlocal Game = {}\n"
                                 "function Game.update() if quarlo.time.frame() == 3 then error('boom') end end\n"
                                 "return Game\n");
  write_game(folder / "quiet");
  write_game(folder / "broken", "local Game = {\nreturn Game\n");
  write_file(folder / "idle.lua", "return function() end\n");
  write_file(folder / "typo.lua", "return function(t, frame) if frame == 2 then t.press('no such key') end end\n");
  std::string idle = (folder / "idle.lua").string(), typo = (folder / "typo.lua").string();
  expect_exits({
      {"the game", "--play=" + idle + " --max-frames=10 " + (folder / "failing").string(), 1,
       "the game had 1 runtime error (the first is above)"},
      {"the play file", "--play=" + typo + " --max-frames=10 " + (folder / "quiet").string(), 1,
       "the game had 1 runtime error (the first is above)"},
      {"a game that does not load", "--play=" + idle + " " + (folder / "broken").string(), 1,
       "the game stopped while loading:\nmain.lua:"},
  });
}

// A stuck test, a map build and a lathe held past the limit, and a test stepping a game whose frames run
// no game code, each fail with it; the stop lands inside the call (its line is in the log) and the tests
// after each run in a fresh engine. A file's top level has the same limit. The loops make the calls
// outlast any limit whatever their speed; the limit is far from what the tests that pass and the files'
// top levels take, even in a sanitizer build on a loaded machine.
TEST(QuarloTestTimeLimit, ATestRunningPastItsLimitFailsAndTheNextOneRuns) {
  TempDir folder("time-limit");
  write_game(folder.path());
  write_file(folder / "tests/a_slow.lua", R"(local quarlo = require("quarlo")
local t = quarlo.test
local points = {}
for i = 0, 3999 do points[#points + 1] = {50 * math.cos(i / 4000 * 2 * math.pi), 50 * math.sin(i / 4000 * 2 * math.pi)} end
local def = {sectors = {{points = points, floor = 0, ceiling = 3}}, things = {{type = "player", x = 0, y = 0}}}
local profile = {}
for i = 0, 999 do profile[#profile + 1] = {1 + i / 1000, i / 100} end
t.test("first passes", function() t.expect_eq(1 + 1, 2) end)
t.test("spins", function() while true do end end)
t.test("builds a big map", function()
  for _ = 1, math.huge do quarlo.map.build(def) end
end)
t.test("turns a long profile", function()
  for _ = 1, math.huge do quarlo.mesh.lathe(profile, {sides = 256}) collectgarbage() end
end)
t.test("steps an idle game for ever", function()
  local g = t.load("main.lua")
  for _ = 1, math.huge do t.step(g, 279620) end
end)
t.test("last passes", function() t.expect(true) end)
)");
  write_file(folder / "tests/b_top.lua", "while true do end\n");
  write_file(folder / "tests/c_next.lua", "require('quarlo').test.test('next file', function() end)\n");

  Outcome o = run_logged("--test-timeout=5 " + folder.path().string());
  EXPECT_EQ(report_of(o.out),
            "ok first passes\n"
            "FAIL spins: ran longer than 5 s\n"
            "FAIL builds a big map: ran longer than 5 s\n"
            "FAIL turns a long profile: ran longer than 5 s\n"
            "FAIL steps an idle game for ever: ran longer than 5 s\n"
            "ok last passes\n"
            "FAIL tests/b_top.lua: ran longer than 5 s\n"
            "ok next file\n");
  EXPECT_EQ(o.status, 1);
  for (const char* line : {"test \"builds a big map\" ran longer than 5 s: tests/a_slow.lua:11: stopped: the test's time limit",
                           "test \"turns a long profile\" ran longer than 5 s: tests/a_slow.lua:14: stopped: the test's time limit"}) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
  }
}

// What a game folder, a play file and a save root must be, and what an empty run is.
TEST(QuarloTestFolders, UnusableFoldersAndFilesAreRefusedByName) {
  TempDir folder("folders");
  write_game(folder / "game");
  write_file(folder / "bare/main.lua", kEmptyGame);
  write_file(folder / "blocker", "a file where a folder should be");
  std::string game = (folder / "game").string();
  expect_exits({
      {"no such folder", (folder / "missing").string(), 2, "no game folder " + (folder / "missing").string()},
      {"no quarlo.toml", (folder / "bare").string(), 2,
       (folder / "bare").string() + " is not a game folder: it has no quarlo.toml"},
      {"no such play file", "--play=" + (folder / "nope.lua").string() + " " + game, 2,
       "no play file " + (folder / "nope.lua").string()},
      {"a save root that cannot be made", "--save-root=" + (folder / "blocker/saves").string() + " " + game, 2,
       "cannot make the save folder " + (folder / "blocker/saves").string() + ": "},
      {"no test files", game, 1, "no test files in " + game + "/tests (--allow-empty accepts that)"},
      {"no test files, allowed", "--allow-empty " + game, 0, "no test files in " + game + "/tests\n"},
      {"a bad time limit", "--test-timeout=-1 " + game, 2, "--test-timeout must be a number of seconds >= 0"},
      {"a time limit for a play run", "--test-timeout=5 --play=" + (folder / "nope.lua").string() + " " + game, 2,
       "--test-timeout is for a test run, not a play run"},
  });
}

// A save root that does not exist yet is made, with each test's folder in it, and saves work there.
TEST(QuarloTestFolders, AMissingSaveRootIsMadeForTheTestsSaves) {
  TempDir folder("save-root");
  write_game(folder / "game");
  write_file(folder / "game/tests/saves.lua", R"(local quarlo = require("quarlo")
local t = quarlo.test
t.test("saves", function()
  quarlo.save.write("slot", 1, {n = 7})
  t.expect_eq(quarlo.save.read("slot", 1, {n = 0}).n, 7)
end)
)");
  std::filesystem::path root = folder / "not/yet/made";
  Outcome o = run("--save-root=" + root.string() + " " + (folder / "game").string());
  EXPECT_EQ(o.out, "ok saves\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "test_1" / "slot.sav"));
}

// A test file that does not load says so as a test file: its error, then that none of its tests ran.
TEST(QuarloTestLog, ATestFileThatDoesNotLoadSaysItsTestsDidNotRun) {
  Outcome o = run_logged(kFixture + " tests/c_broken.lua");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("tests/c_broken.lua:1: syntax error near 'is'"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("[script] the test file did not load; none of its tests ran"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("the game stays idle"), std::string::npos) << o.out;
}

// print and quarlo.log.info, in the test file and in the game it loads, reach standard error unless
// QUARLO_LOG says otherwise (a print only when it turns the script target off); standard output stays
// the report.
TEST(QuarloTestLog, WhatTestsAndGamesPrintIsShown) {
  TempDir folder("log");
  write_game(folder.path(), "local quarlo = require('quarlo')\nlocal Game = {}\n"
                            "function Game.load() quarlo.log.info('the game loaded') end\nreturn Game\n");
  write_file(folder / "tests/t.lua", "local t = require('quarlo').test\n"
                                     "t.test('prints', function() print('from the test', 42) t.load('main.lua') end)\n");
  Outcome shown = run_logged(folder.path().string());
  EXPECT_NE(shown.out.find("[tests/t.lua] from the test\t42"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("[tests/t.lua] the game loaded"), std::string::npos) << shown.out;  // the test's label
  Outcome report = run(folder.path().string());
  EXPECT_EQ(report.out, "ok prints\n");
  Outcome warn = run_logged(folder.path().string(), "warn");  // a print shows under any level
  EXPECT_NE(warn.out.find("[tests/t.lua] from the test\t42"), std::string::npos) << warn.out;
  EXPECT_EQ(warn.out.find("the game loaded"), std::string::npos) << warn.out;
  Outcome quiet = run_logged(folder.path().string(), "warn,script=off");
  EXPECT_EQ(quiet.out, "ok prints\n");
}

// The values fixture's tests check, from inside a game, that whole sizes, counts and times are Lua
// integers, that a caught API error concatenates like its text and that a misspelt key name's error
// offers the nearest names.
TEST(QuarloTestGames, ApiValuesReadAsTheGameExpects) {
  Outcome o = run(std::string(QUARLO_FIXTURE_DIR) + "/values");
  EXPECT_EQ(o.out,
            "ok a caught error joins strings on either side\nok a caught error refuses what a string refuses\n"
            "ok a misspelt key name offers the nearest names\nok whole values are integers\nok a resized window's size is an integer\n");
  EXPECT_EQ(o.status, 0);
}

// SIGTERM ends the engine in order: the test under way fails with the stop, no further test or file
// runs, and the run is not a pass.
// Test calls made from a coroutine the test made raise as outside a test function; a quarlo.async kept
// from the file's top steps its tasks after a load; a press reaches a game's platform.key subscription.
TEST(QuarloTestCalls, TestCallsKeepTheirWordWhereverATestMakesThem) {
  Outcome o = run(std::string(QUARLO_FIXTURE_DIR) + "/calls");
  EXPECT_EQ(o.out,
            "ok step inside a coroutine of the test raises\n"
            "ok click inside a coroutine of the test raises\n"
            "FAIL an unguarded step inside a coroutine fails the test: tests/calls.tl:44: tests/calls.tl:44: "
            "quarlo.test.step: called outside a test function\n"
            "ok tasks spawned through quarlo.async kept from the top run on t.step\n"
            "ok a press reaches the game's platform.key subscription\n");
  EXPECT_EQ(o.status, 1);
}

TEST(QuarloTestSignal, SigtermEndsTheRunAndItDoesNotPass) {
  TempDir folder("signal");
  write_game(folder.path());
  write_file(folder / "tests/a.lua", R"(local t = require("quarlo").test
t.test("first", function() end)
t.test("spins", function()
  print("spinning")
  while true do end
end)
t.test("never starts", function() end)
)");
  write_file(folder / "tests/b.lua", "require('quarlo').test.test('other file', function() end)\n");
  quarlo::testing::ChildProcess child(QUARLO_TEST_EXE, {folder.path().string()}, {{"PATH", "/usr/bin:/bin"}},
                                      folder.path(), folder / "out.txt", folder / "err.txt");
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(quarlo::testing::wait_for_text(folder / "err.txt", "spinning", std::chrono::seconds(60)));
  child.signal(SIGTERM);
  auto ended = child.wait(std::chrono::seconds(60));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, 1);
  EXPECT_EQ(quarlo::testing::read_file(folder / "out.txt"),
            "ok first\nFAIL spins: tests/a.lua:5: stopped: SIGTERM asked the run to end\n");
  EXPECT_NE(quarlo::testing::read_file(folder / "err.txt").find("SIGTERM ended the run"), std::string::npos);
}
