// quarlo-host-run as a new user runs it, in a window on a private X server with -screenshot=: a Teal
// game drawing sprites from an atlas by cell, tinted and additive, a wide line and screen text, checked
// at known pixels; and the generated error scene, whose every line of text shows in its own band.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host_run_game.h"
#include "pixel_probes.h"
#include "quarlo/player/error_scene.h"
#include "quarlo/testing/png.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using quarlo::testing::Png;
using testing::TempDir;

constexpr std::string_view kProject = "name = \"Sprites\"\nentry = \"main.tl\"\n[window]\nwidth = 320\nheight = 200\n";

// A 2x2 texture (white, green / blue, red) as 40 px cells; a 6 px line across at y 60; "Hello" at
// (20, 100) at 32 px, no descenders, so its glyphs stay in the measured box; the width is logged.
constexpr std::string_view kMain = R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
local tex: quarlo.Texture
function Game.load()
   tex = quarlo.assets.texture_from_pixels(2, 2, "\255\255\255\255\0\255\0\255\0\0\255\255\255\0\0\255")
   quarlo.log.info("measured " .. quarlo.draw.measure("Hello", { size = 32 }).x)
end
function Game.draw()
   quarlo.draw.clear({ r = 0, g = 0, b = 0 })
   quarlo.draw.sprite(tex, 0, 0, { cells = 2, cell = 1, w = 40, h = 40 })
   quarlo.draw.sprite(tex, 40, 0, { cells = 2, cell = 0, w = 40, h = 40, tint = 0xff0000ff })
   quarlo.draw.rect(80, 0, 40, 40, { r = 0, g = 0, b = 1 })
   quarlo.draw.sprite(tex, 80, 0, { cells = 2, cell = 0, w = 40, h = 40, tint = 0xff000080, blend = "add" })
   quarlo.draw.sprite(tex, 120, 0, { cells = 2, cell = 3, w = 40, h = 40 })
   quarlo.draw.line(0, 60, 320, 60, { width = 6 })
   quarlo.draw.text("Hello", 20, 100, { size = 32 })
end
return Game
)";

using Px = std::array<uint8_t, 4>;

bool lit(const Png& png, uint32_t x, uint32_t y) {
  Px p = png.at(x, y);
  return p[0] > 128 && p[1] > 128 && p[2] > 128;
}

struct Shot {
  testing::RunResult result;
  std::optional<Png> png;
};

Shot screenshot(const TempDir& dir, const std::string& display) {
  Shot s;
  s.result = testing::run_host_folder(dir, {"-screenshot=shots/shot.png", "-screenshot-frame=3", "-max-frames=60"}, display);
  if (fs::exists(dir / "shots" / "shot.png")) s.png = quarlo::testing::read_png(dir / "shots" / "shot.png");
  return s;
}

TEST(HostRunDraw, ScreenshotOfSpritesALineAndText) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-draw"};
  testing::write_file(dir / "game" / "quarlo.toml", kProject);
  testing::write_file(dir / "game" / "main.tl", kMain);
  Shot s = screenshot(dir, x.display());
  EXPECT_EQ(s.result.exit_code, 0) << s.result.err;
  ASSERT_TRUE(s.png) << "no readable PNG; stderr:\n" << s.result.err;
  ASSERT_EQ(s.png->width, 320u);
  ASSERT_EQ(s.png->height, 200u);
  const testing::PixelProbe probes[] = {
      {"cell 1 is the top-right texel", 20, 20, {0, 255, 0, 255}},
      {"white tinted red", 60, 20, {255, 0, 0, 255}},
      {"half-alpha red added onto blue", 100, 20, {128, 0, 255, 255}},
      {"cell 3 is the bottom-right texel", 140, 20, {255, 0, 0, 255}},
      {"beside the sprites", 200, 20, {0, 0, 0, 255}},
      {"the line's middle", 160, 60, {255, 255, 255, 255}},
      {"the line's top row", 160, 57, {255, 255, 255, 255}},
      {"above the line", 160, 56, {0, 0, 0, 255}},
      {"below the line", 160, 63, {0, 0, 0, 255}},
  };
  testing::expect_pixels(*s.png, probes, 2);
  // The text's glyph pixels: plenty inside its measured box, none outside it.
  size_t at = s.result.err.find("measured ");
  ASSERT_NE(at, std::string::npos) << s.result.err;
  double width = std::stod(s.result.err.substr(at + 9));
  ASSERT_GT(width, 60);
  uint32_t inside = 0, outside = 0;
  for (uint32_t y = 70; y < 200; ++y)
    for (uint32_t px = 0; px < 320; ++px) {
      if (!lit(*s.png, px, y)) continue;
      bool in = px >= 20 && px < 20 + width && y >= 100 && y < 132;
      (in ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 200u);
  EXPECT_EQ(outside, 0u);
}

// The scene as the player writes it: every line with text has lit pixels in its band, the empty lines
// none, and nothing is drawn left of the margin.
TEST(HostRunDraw, TheErrorSceneShowsItsText) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-error-scene"};
  const std::string message = "main.lua:3: no level file";
  const fs::path log = "/home/player/.local/share/Boom/player.log";
  testing::write_file(dir / "game" / "quarlo.toml", error_scene_project_text("Boom"));
  testing::write_file(dir / "game" / "main.lua", error_scene_main_lua("Boom", message, log));
  Shot s = screenshot(dir, x.display());
  EXPECT_EQ(s.result.exit_code, 0) << s.result.err;
  ASSERT_TRUE(s.png) << "no readable PNG; stderr:\n" << s.result.err;
  ASSERT_EQ(s.png->width, 960u);
  ASSERT_EQ(s.png->height, 540u);
  Px background = s.png->at(5, 5);
  EXPECT_NEAR(background[0], 20, 1);
  EXPECT_NEAR(background[1], 15, 1);
  EXPECT_NEAR(background[2], 26, 1);

  std::vector<std::string> lines = error_scene_lines("Boom", message, log);
  ASSERT_EQ(lines.size(), 8u);
  uint32_t y = 32;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": \"" + lines[i] + "\"");
    uint32_t size = i == 0 ? 24 : 16;
    uint32_t count = 0;
    for (uint32_t row = y; row < y + size; ++row)
      for (uint32_t px = 0; px < 960; ++px) count += lit(*s.png, px, row);
    if (lines[i].empty()) EXPECT_EQ(count, 0u);
    else EXPECT_GT(count, 8 * lines[i].size() / 2);
    y += i == 0 ? 36 : 22;
  }
  uint32_t margin = 0;
  for (uint32_t row = 0; row < 540; ++row)
    for (uint32_t px = 0; px < 30; ++px) margin += lit(*s.png, px, row);
  EXPECT_EQ(margin, 0u);
}

}  // namespace
}  // namespace quarlo::player
