// oversized_requests_tests.cpp: quarlo-test on a game that asks for too much: a mesh and a map past
// their budgets are refused with their messages at once, a sound file that lies about its length fails
// without ending the run, and a long sound arrives over frames while the game goes on.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "quarlo/testing/files.h"
#include "quarlo/testing/flac_bytes.h"
#include "quarlo/testing/temp_dir.h"

namespace {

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

  std::string command = std::string(QUARLO_TEST_EXE) + " " + (folder / "game").string() + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int raw = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out;
  for (const char* line : {"ok a lathe past the budget\n", "ok an outline of 50000 points\n",
                           "ok sounds that lie fail, a long one arrives over frames\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  EXPECT_NE(out.find("lie.flac: longer than 300 s (1558265 s)"), std::string::npos) << out;
}
