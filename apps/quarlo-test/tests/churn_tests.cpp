// churn_tests.cpp: a game that paints a new 256 x 256 texture and synthesises a new half-second sound
// every frame, plays the last frame's sound and drops it, run headless by quarlo-test for 5,000 frames:
// the renderer
// and the audio plugin end with a handful of each resident, and the process's peak resident size stays
// within 10 MB of what its first second (60 frames) reached.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <regex>
#include <string>
#include <vector>

#include "quarlo/testing/files.h"
#include "quarlo/testing/temp_dir.h"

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

struct ChildRun {
  int status = -1;
  long peak_kib = 0;  // the child's largest resident size
  std::string log;
};

// quarlo-test with `args`, its log (standard error) kept in `log_file`.
ChildRun run_quarlo_test(const std::vector<std::string>& args, const std::filesystem::path& log_file) {
  std::vector<std::string> text{QUARLO_TEST_EXE};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ChildRun r;
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peak_kib = usage.ru_maxrss;
  r.log = quarlo::testing::read_file(log_file);
  return r;
}

// The number in the first match of `pattern`'s group 1, or -1.
long count_in(const std::string& log, const char* pattern) {
  std::smatch m;
  return std::regex_search(log, m, std::regex(pattern)) ? std::stol(m[1]) : -1;
}

TEST(Churn, GeneratedTexturesAndSoundsAreFreedAsTheGameDropsThem) {
  quarlo::testing::TempDir folder("churn");
  quarlo::testing::write_file(folder / "game/quarlo.toml", "name = \"Churn\"\nentry = \"main.lua\"\n");
  quarlo::testing::write_file(folder / "game/main.lua", kMain);
  quarlo::testing::write_file(folder / "idle.lua", "return function(t, frame) end\n");
  std::string play = "--play=" + (folder / "idle.lua").string(), game = (folder / "game").string();

  ChildRun second = run_quarlo_test({play, "--max-frames=60", game}, folder / "second.log");
  ChildRun long_run = run_quarlo_test({play, "--max-frames=5000", game}, folder / "long.log");
  ASSERT_EQ(second.status, 0) << second.log;
  ASSERT_EQ(long_run.status, 0) << long_run.log;
  ASSERT_NE(long_run.log.find("[renderer] shutdown (5000 frames"), std::string::npos) << long_run.log;
  // Without the releases each frame would leave one of each: 5,000 textures and clips.
  long textures = count_in(long_run.log, R"(\[renderer\] shutdown \(.* (\d+) textures, )");
  long clips = count_in(long_run.log, R"(\[audio\] on_unload: stopping engine \((\d+) clips stay cached)");
  EXPECT_GE(textures, 0);
  EXPECT_LE(textures, 16);
  EXPECT_GE(clips, 0);
  EXPECT_LE(clips, 16);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed memory aside for a while: resident sizes say nothing here.
#else
  EXPECT_LT(long_run.peak_kib - second.peak_kib, 10 * 1024)
      << "first second's peak " << second.peak_kib << " KiB, 5,000 frames' peak " << long_run.peak_kib << " KiB";
#endif
}

}  // namespace
