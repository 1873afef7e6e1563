// The script UI's icons through quarlo-host-run as a new user records a game, in a window on a private X
// server: the first frame of a recording already shows a menu item's icon beside its label.
#include <gtest/gtest.h>

#include "host_run_game.h"
#include "quarlo/testing/png.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::string_view kProject = "name = \"Icon\"\nentry = \"main.tl\"\n[window]\nwidth = 320\nheight = 160\n";

// One menu item, "Go", with a filled square for its icon; its row starts 8 px in from the top left.
constexpr std::string_view kMain = R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
function Game.draw()
   quarlo.draw.clear({ r = 0, g = 0, b = 0 })
end
function Game.ui()
   quarlo.ui.column({ inset = 1 }, function()
      quarlo.ui.menu("m", { width = 30 }, function()
         quarlo.ui.menu_item("Go", { icon = "square_filled" })
      end)
   end)
end
return Game
)";

// How many pixels of x0..x1 by y0..y1 are as light as the theme's text (the row itself is dark).
int light_pixels(const quarlo::testing::Png& png, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
  int n = 0;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      std::array<uint8_t, 4> p = png.at(x, y);
      if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++n;
    }
  return n;
}

TEST(HostRunUiIcons, TheFirstRecordedFrameShowsAMenuItemsIconBesideItsLabel) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-ui-icons"};
  testing::RunResult r =
      testing::run_host_game(dir, kProject, kMain, {"-record=shots/", "-record-to=2", "-record-audio=off"}, x.display());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* frame : {"frame-000001.png", "frame-000002.png"}) {
    SCOPED_TRACE(frame);
    std::optional<quarlo::testing::Png> png = quarlo::testing::read_png(dir / "shots" / frame);
    ASSERT_TRUE(png) << r.err;
    ASSERT_EQ(png->width, 320u);
    // The 12 px square sits at the row's start, 20 px in; the label follows from 56 px on.
    EXPECT_GT(light_pixels(*png, 20, 48, 20, 48), 100) << "the icon";
    EXPECT_GT(light_pixels(*png, 52, 96, 20, 48), 20) << "the label";
  }
}

}  // namespace
}  // namespace quarlo::player
