// The error scene in a window on a private X server: a game that fails to load under a time limit
// ends, scene and all, because the scene's process gets the run's limits and the player waits for it
// only that long.
#include <gtest/gtest.h>

#include "player_install.h"
#include "quarlo/player/error_scene.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

TEST(ErrorSceneWindow, ChildArgumentsCarryTheRunsLimits) {
  struct Case {
    const char* name;
    PlayerConfig config;
    std::vector<std::string> want;
  } cases[] = {
      {"no limits", {}, {"--error-scene"}},
      {"frames and seconds", {.max_frames = 90, .max_seconds = 2.5}, {"--error-scene", "--max-frames=90", "--max-seconds=2.5"}},
      {"headless and muted", {.headless = true, .mute = true}, {"--error-scene", "--headless", "--mute"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_scene_child_args(c.config), c.want);
  }
}

TEST(ErrorSceneWindow, TimeLimitedRunOfAGameThatFailsToLoadEnds) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  testing::Install install;
  install.game("name = \"Broken\"\nentry = \"main.lua\"\n", "error(\"broken on purpose\")\n");
  install.env.erase("SDL_VIDEODRIVER");
  install.env["DISPLAY"] = x.display();
  fs::path out = install.scratch();
  quarlo::testing::ChildProcess player(install.program, {"--max-seconds=2"}, install.env, install.dir.path(),
                                       out / "stdout.txt", out / "stderr.txt");
  ASSERT_TRUE(player.started());
  // Far past the 2 s limit and the scene's start on any machine; without the limit it never ends.
  std::optional<quarlo::testing::ExitStatus> ended = player.wait(std::chrono::minutes(3));
  ASSERT_TRUE(ended) << "the player still runs";
  EXPECT_EQ(ended->code, 1);
  std::string log = read_file(install.data("Broken") / "player.log");
  EXPECT_NE(log.find("broken on purpose"), std::string::npos) << log;
  // Written by the scene's own run, which the limit ended.
  EXPECT_NE(log.find("[host] time limit reached (2s), exiting"), std::string::npos) << log;
}

}  // namespace
}  // namespace quarlo::player
