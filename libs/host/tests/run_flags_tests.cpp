#include "quarlo/host/run_flags.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarlo::host {
namespace {

RunFlags parse(std::vector<std::string> args) { return parse_run_flags(args); }

TEST(RunFlags, NumbersTable) {
  struct Case {
    std::vector<std::string> args;
    uint64_t frames;
    double seconds;
    uint32_t fps;
  } cases[] = {
      {{}, 0, 0, 0},
      {{"-max-frames=3", "-max-seconds=0.5", "-max-fps=30"}, 3, 0.5, 30},
      {{"-max-frames=10", "-max-frames=abc"}, 0, 0, 0},  // a later bad value replaces the earlier one
      {{"-max-seconds=-1"}, 0, -1, 0},
      {{"-max-seconds=x1"}, 0, 0, 0},
      {{"-max-frames=5x", "-max-fps=-2", "-max-fps=99999999999"}, 0, 0, 0},
      {{"-max-frames=+7", "-max-seconds=1e1"}, 7, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunFlags f = parse(c.args);
    EXPECT_EQ(f.max_frames, c.frames);
    EXPECT_EQ(f.max_seconds, c.seconds);
    EXPECT_EQ(f.max_fps, c.fps);
  }
}

TEST(RunFlags, WholeArgumentFlagsMatchOnlyExactly) {
  RunFlags f = parse({"-fullscreen=1", "-headless", "-mute", "-no-vsync", "-no-pause-unfocused", "--headless",
                      "-record=x.mp4"});
  EXPECT_FALSE(f.fullscreen);
  EXPECT_TRUE(f.headless);
  EXPECT_TRUE(f.mute);
  EXPECT_TRUE(f.no_vsync);
  EXPECT_TRUE(f.no_pause_unfocused);
  EXPECT_TRUE(parse({"-fullscreen"}).fullscreen);
  EXPECT_FALSE(parse({}).headless);
}

TEST(RunFlags, HostRunArgumentsAreKnownByTheirWholeNameOrPrefix) {
  for (std::string_view arg : {"-headless", "-mute", "-no-pause-unfocused", "-fullscreen", "-no-vsync", "-max-fps=40",
                               "-max-frames=3", "-max-seconds=abc", "-screenshot=a.png", "-screenshot-frame=5",
                               "-record=clip.mp4", "-record-from=2", "-record-to=9", "-record-fps=60",
                               "-record-audio=off"})
    EXPECT_TRUE(is_host_run_argument(arg)) << arg;
  for (std::string_view arg : {"-bogus-flag", "--host", "-max-framez=3", "-fullscreen=1", "--headless", "-max-fps",
                               "-screenshot", "-record", "", "game"})
    EXPECT_FALSE(is_host_run_argument(arg)) << arg;
}

}  // namespace
}  // namespace quarlo::host
