// quarlo-host-run as a new user runs it, in a window on a private X server with -screenshot=: a Teal
// game drawing PNG files of every colour type from its folder, beside one wider than the GPU holds, one
// that is no PNG and one that is missing; each drawn texture is checked at known pixels and each failure
// by the line the game's log shows for it.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host_run_game.h"
#include "pixel_probes.h"
#include "png_fixtures.h"
#include "quarlo/testing/png.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using renderer::testing::encode_png;
using renderer::testing::PngSpec;
using testing::TempDir;

constexpr std::string_view kProject = "name = \"Textures\"\nentry = \"main.tl\"\n[window]\nwidth = 320\nheight = 60\n";

// Each texture as a 40 x 40 sprite, 50 px apart, on dark blue.
constexpr std::string_view kMain = R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
local names = { "grey", "grey_alpha", "palette", "rgb16", "wide", "broken", "missing" }
local textures: {quarlo.Texture} = {}
function Game.load()
   for i, name in ipairs(names) do textures[i] = quarlo.assets.texture("art/" .. name .. ".png") end
end
function Game.draw()
   quarlo.draw.clear({ r = 0, g = 0, b = 0.5 })
   for i, t in ipairs(textures) do quarlo.draw.sprite(t, (i - 1) * 45, 0, { w = 40, h = 40 }) end
end
return Game
)";

// 8 x 1: the left four texels `left`, the right four `right`, as the layout writes them.
std::vector<uint8_t> halves(uint8_t color_type, uint8_t depth, std::vector<uint8_t> left, std::vector<uint8_t> right) {
  PngSpec s;
  s.width = 8, s.color_type = color_type, s.bit_depth = depth;
  if (depth == 1) {
    s.pixels = {0b00001111};  // palette index 0 on the left, 1 on the right
    s.palette = {{255, 0, 0}, {0, 255, 0}};
    return encode_png(s);
  }
  for (int i = 0; i < 8; ++i) s.pixels.insert(s.pixels.end(), (i < 4 ? left : right).begin(), (i < 4 ? left : right).end());
  return encode_png(s);
}

TEST(HostRunTextures, EveryPngLayoutDrawsAndUnusableFilesSayWhy) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-textures"};
  fs::path art = dir / "game" / "art";
  testing::write_file(art / "grey.png", halves(SPNG_COLOR_TYPE_GRAYSCALE, 8, {64}, {200}));
  testing::write_file(art / "grey_alpha.png", halves(SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, {255, 255}, {255, 0}));
  testing::write_file(art / "palette.png", halves(SPNG_COLOR_TYPE_INDEXED, 1, {}, {}));
  testing::write_file(art / "rgb16.png", halves(SPNG_COLOR_TYPE_TRUECOLOR, 16, {0x80, 0x01, 0, 0, 0, 0}, {0, 0, 0, 0, 0xFF, 0xFF}));
  PngSpec wide;
  wide.width = 20000, wide.height = 2;
  wide.pixels.assign(size_t{20000} * 2 * 4, 255);
  testing::write_file(art / "wide.png", encode_png(wide));
  testing::write_file(art / "broken.png", std::string_view("GIF89a, not what the name says"));
  testing::write_file(dir / "game" / "quarlo.toml", kProject);
  testing::write_file(dir / "game" / "main.tl", kMain);

  testing::RunResult r =
      testing::run_host_folder(dir, {"-screenshot=shots/shot.png", "-screenshot-frame=5", "-max-frames=60"}, x.display());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::optional<quarlo::testing::Png> png = quarlo::testing::read_png(dir / "shots" / "shot.png");
  ASSERT_TRUE(png) << "no readable PNG; stderr:\n" << r.err;
  const testing::PixelProbe probes[] = {
      {"grey, left half", 8, 20, {64, 64, 64, 255}},
      {"grey, right half", 32, 20, {200, 200, 200, 255}},
      {"grey with alpha, opaque half", 45 + 8, 20, {255, 255, 255, 255}},
      {"grey with alpha, clear half: the background", 45 + 32, 20, {0, 0, 128, 255}},
      {"a 1-bit palette, index 0", 90 + 8, 20, {255, 0, 0, 255}},
      {"a 1-bit palette, index 1", 90 + 32, 20, {0, 255, 0, 255}},
      {"16-bit RGB keeps the high byte", 135 + 8, 20, {0x80, 0, 0, 255}},
      {"16-bit RGB, blue half", 135 + 32, 20, {0, 0, 255, 255}},
      {"wider than the GPU: the white placeholder", 180 + 20, 20, {255, 255, 255, 255}},
      {"not a PNG: the white placeholder", 225 + 20, 20, {255, 255, 255, 255}},
      {"missing: the white placeholder", 270 + 20, 20, {255, 255, 255, 255}},
  };
  testing::expect_pixels(*png, probes, 2);

  auto line_for = [&](const char* name) {
    std::string path = (art / (std::string(name) + ".png")).string();
    size_t end = r.err.find(": " + path + "\n");
    if (end == std::string::npos) return std::string();
    size_t begin = r.err.rfind("quarlo.assets: ", end);
    return r.err.substr(begin, end - begin);
  };
  EXPECT_EQ(line_for("wide").rfind("quarlo.assets: texture unusable (20000x2 is larger than this GPU's ", 0), 0u) << r.err;
  EXPECT_NE(line_for("wide").find("); it draws white"), std::string::npos) << r.err;
  EXPECT_EQ(line_for("broken"), "quarlo.assets: texture unusable (not a PNG file); it draws white");
  EXPECT_EQ(line_for("missing"), "quarlo.assets: texture not found or unreadable (the game is fine; check the path)");
  for (const char* drawn : {"grey", "grey_alpha", "palette", "rgb16"}) EXPECT_EQ(line_for(drawn), "") << drawn;
  EXPECT_EQ(r.err.find("check the path): " + (art / "wide.png").string()), std::string::npos);
}

}  // namespace
}  // namespace quarlo::player
