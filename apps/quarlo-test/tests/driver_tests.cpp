// driver_tests.cpp: quarlo-test end to end on a fixture game: the exact report and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "quarlo/testing/files.h"
#include "quarlo/testing/flac_bytes.h"
#include "quarlo/testing/temp_dir.h"

namespace {

struct Outcome {
  std::string out;
  int status = -1;
};

Outcome run(const std::string& args) {
  bool logged = args.ends_with(" 2>&1");
  std::string command = std::string(QUARLO_TEST_EXE) + " " + args + (logged ? "" : " 2>/dev/null");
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

// Runs quarlo-test with the log (standard error) folded into the output.
Outcome run_logged(const std::string& args) { return run(args + " 2>&1"); }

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

  struct Case {
    const char* name;
    std::string args;
    std::string message;
  } rejected[] = {
      {"frames without a play file", "--max-frames=3 " + game, "--max-frames is for a play run"},
      {"no frames", "--play=" + play + " --max-frames=0 " + game, "--max-frames must be a whole number > 0"},
      {"test files in a play run", "--play=" + play + " " + game + " tests/a.lua", "a play run takes no test files"},
  };
  for (const Case& c : rejected) {
    SCOPED_TRACE(c.name);
    Outcome r = run_logged(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}
