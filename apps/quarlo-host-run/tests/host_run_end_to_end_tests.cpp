// quarlo-host-run as a new user runs it: a Teal game that clears, draws rectangles and a circle, some
// under a 2D camera, run in a window on a private X server with -screenshot=; the PNG holds the frame
// with row 0 at the top, also when the run ends in the frame it shows. Headless, the same request is
// refused before the game starts.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "host_run_game.h"
#include "pixel_probes.h"
#include "quarlo/testing/png.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;
using testing::TempDir;

constexpr std::string_view kProject = "name = \"Shapes\"\nentry = \"main.tl\"\n[window]\nwidth = 320\nheight = 200\n";

// Every frame: a blue-grey background, a red bar at the top left, a green disc in the middle, a
// yellow square under a camera and a white square back in screen space.
constexpr std::string_view kMain = R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
function Game.draw()
   quarlo.draw.clear({ r = 0.2, g = 0.4, b = 0.6 })
   quarlo.draw.rect(0, 0, 40, 10, { r = 1, g = 0, b = 0 })
   quarlo.draw.circle(160, 100, 30, { r = 0, g = 1, b = 0 })
   quarlo.draw.camera(1000, 1000, 2)
   quarlo.draw.rect(1050, 1020, 10, 10, { r = 1, g = 1, b = 0 })
   quarlo.draw.screen()
   quarlo.draw.rect(300, 180, 20, 20, { r = 1, g = 1, b = 1 })
end
return Game
)";

using quarlo::testing::Png;

struct ShapesRun {
  testing::RunResult result;
  std::optional<Png> png;
  bool file_exists = false;
};

ShapesRun run_shapes(const std::vector<std::string>& args, const std::string& display) {
  TempDir dir{"-host-run"};
  ShapesRun r;
  r.result = testing::run_host_game(dir, kProject, kMain, args, display);
  r.file_exists = fs::exists(dir / "shots" / "shot.png");
  if (r.file_exists) r.png = quarlo::testing::read_png(dir / "shots" / "shot.png");
  return r;
}

TEST(HostRunEndToEnd, ScreenshotOfADrawingGame) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  ShapesRun r = run_shapes({"-screenshot=shots/shot.png", "-screenshot-frame=3", "-max-frames=60"}, x.display());
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_NE(r.result.err.find("[host] screenshot: frame 3 ran, capturing the next"), std::string::npos) << r.result.err;
  EXPECT_NE(r.result.err.find("[host] screenshot: 320x200 written to shots/shot.png"), std::string::npos);
  EXPECT_NE(r.result.err.find("[host] screenshot done, exiting"), std::string::npos);
  ASSERT_TRUE(r.png) << "no readable PNG; stderr:\n" << r.result.err;
  ASSERT_EQ(r.png->width, 320u);
  ASSERT_EQ(r.png->height, 200u);
  const testing::PixelProbe probes[] = {
      {"the background, unconverted", 100, 180, {51, 102, 153, 255}},
      {"the red bar at the top: row 0 is the top", 5, 2, {255, 0, 0, 255}},
      {"below the red bar", 5, 12, {51, 102, 153, 255}},
      {"the disc's centre", 160, 100, {0, 255, 0, 255}},
      {"inside the disc's rim", 160 + 25, 100, {0, 255, 0, 255}},
      {"outside the disc", 160 + 35, 100, {51, 102, 153, 255}},
      // World (1050, 1020) under camera (1000, 1000) zoom 2: (160 + 100, 100 + 40), 20 pixels wide.
      {"the square under the camera", 265, 145, {255, 255, 0, 255}},
      {"beside the square under the camera", 255, 145, {51, 102, 153, 255}},
      {"the white square in screen space again", 310, 190, {255, 255, 255, 255}},
  };
  testing::expect_pixels(*r.png, probes, 1);
}

// A run whose frame limit ends it in the frame the screenshot shows: the file is whole and the run
// succeeds; one that ends before that frame leaves no file and fails.
TEST(HostRunEndToEnd, ARunEndingRightAfterItsScreenshotKeepsIt) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  ShapesRun kept = run_shapes({"-screenshot=shots/shot.png", "-screenshot-frame=3", "-max-frames=4"}, x.display());
  EXPECT_EQ(kept.result.exit_code, 0) << kept.result.err;
  EXPECT_NE(kept.result.err.find("[host] screenshot: 320x200 written to shots/shot.png"), std::string::npos)
      << kept.result.err;
  EXPECT_EQ(kept.result.err.find("the run ended before"), std::string::npos) << kept.result.err;
  ASSERT_TRUE(kept.png) << kept.result.err;
  EXPECT_EQ(kept.png->width, 320u);
  ShapesRun cut = run_shapes({"-screenshot=shots/shot.png", "-screenshot-frame=3", "-max-frames=3"}, x.display());
  EXPECT_EQ(cut.result.exit_code, 1) << cut.result.err;
  EXPECT_NE(cut.result.err.find("[host] screenshot: the run ended before frame 4 (raise -max-frames / -max-seconds)"),
            std::string::npos)
      << cut.result.err;
  EXPECT_FALSE(cut.file_exists);
}

TEST(HostRunEndToEnd, HeadlessScreenshotIsRefusedBeforeTheGameStarts) {
  ShapesRun r = run_shapes({"-headless", "-screenshot=shots/shot.png"}, "");
  EXPECT_EQ(r.result.exit_code, 1);
  EXPECT_NE(r.result.err.find("[host] screenshot: there is no window to capture (a -headless run, a build without "
                              "-DQUARLO_WINDOWED=ON, or no GPU surface); run a windowed build without -headless"),
            std::string::npos)
      << r.result.err;
  EXPECT_EQ(r.result.err.find("plugin 'script' booted"), std::string::npos) << "no plugin is loaded";
  EXPECT_FALSE(r.file_exists);
}

TEST(HostRunEndToEnd, HeadlessRunAndCommandLine) {
  ShapesRun ok = run_shapes({"-headless", "-max-frames=3"}, "");
  EXPECT_EQ(ok.result.exit_code, 0) << ok.result.err;
  EXPECT_NE(ok.result.err.find("[renderer] shutdown (3 frames, 35 max quads"), std::string::npos) << ok.result.err;
  TempDir dir{"-host-run-usage"};
  testing::RunResult usage = run_program(QUARLO_HOST_RUN_EXE, {}, {{"PATH", "/usr/bin:/bin"}}, dir.path(), dir.path());
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_NE(usage.err.find("usage: quarlo-host-run GAME_DIR [host arguments...]"), std::string::npos);
  testing::RunResult missing =
      run_program(QUARLO_HOST_RUN_EXE, {(dir / "nothing").string()}, {{"PATH", "/usr/bin:/bin"}}, dir.path(), dir.path());
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("is not a game folder"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace quarlo::player
