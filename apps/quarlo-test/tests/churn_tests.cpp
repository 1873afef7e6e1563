// churn_tests.cpp: a game that paints a new 256 x 256 texture and synthesises a new half-second sound
// every frame, plays the last frame's sound and drops it, run headless by quarlo-test for 5,000 frames:
// the renderer and the audio plugin end with a handful of each resident, and the process's peak
// resident size stays within 10 MB of what its first second (60 frames) reached.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "test_files.h"

namespace {

constexpr const char* kMain = R"(local quarlo = require("quarlo")
local Game = {}
local n, tex, snd = 0, nil, nil
function Game.update()
  n = n + 1
  local img = quarlo.image.new(256, 256, {r = 0.2, g = 0.5, b = 0.25})
  img:set(n % 256, (n // 256) % 256, {r = 1, g = 1, b = 1})
  tex = img:to_texture()
  if snd then quarlo.audio.play(snd) end  -- the last frame's sound, ready by now; then dropped
  local clip = quarlo.synth.new(0.5)
  clip:tone(220 + n / 16)
  snd = clip:to_sound()
end
function Game.draw()
  quarlo.draw.sprite(tex, 0, 0)
end
return Game
)";

// The number in the first match of `pattern`'s group 1, or -1.
long count_in(const std::string& log, const char* pattern) {
  std::smatch m;
  return std::regex_search(log, m, std::regex(pattern)) ? std::stol(m[1]) : -1;
}

TEST(Churn, GeneratedTexturesAndSoundsAreFreedAsTheGameDropsThem) {
  using quarlo::player::testing::run_program;
  quarlo::player::testing::TempDir folder("-churn");
  quarlo::testing::write_file(folder / "game/quarlo.toml", "name = \"Churn\"\nentry = \"main.lua\"\n");
  quarlo::testing::write_file(folder / "game/main.lua", kMain);
  quarlo::testing::write_file(folder / "idle.lua", "return function(t, frame) end\n");
  std::string play = "--play=" + (folder / "idle.lua").string(), game = (folder / "game").string();
  std::map<std::string, std::string> env{{"HOME", (folder / "home").string()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"SDL_AUDIODRIVER", "dummy"}};

  auto second = run_program(QUARLO_TEST_EXE, {play, "--max-frames=60", game}, env, folder.path(), folder.path());
  auto long_run = run_program(QUARLO_TEST_EXE, {play, "--max-frames=5000", game}, env, folder.path(), folder.path());
  ASSERT_EQ(second.exit_code, 0) << second.err;
  ASSERT_EQ(long_run.exit_code, 0) << long_run.err;
  ASSERT_NE(long_run.err.find("[renderer] shutdown (5000 frames"), std::string::npos) << long_run.err;
  // Without the releases each frame would leave one of each: 5,000 textures and clips.
  long textures = count_in(long_run.err, R"(\[renderer\] shutdown \(.* (\d+) textures, )");
  long clips = count_in(long_run.err, R"(\[audio\] on_unload: stopping engine \((\d+) clips stay cached)");
  EXPECT_GE(textures, 0);
  EXPECT_LE(textures, 16);
  EXPECT_GE(clips, 0);
  EXPECT_LE(clips, 16);
#if defined(QUARLO_SANITIZE)
  // The sanitizer keeps freed memory aside for a while: resident sizes say nothing here.
#else
  EXPECT_LT(long_run.peak_kib - second.peak_kib, 10 * 1024)
      << "first second's peak " << second.peak_kib << " KiB, 5,000 frames' peak " << long_run.peak_kib << " KiB";
#endif
}

}  // namespace
