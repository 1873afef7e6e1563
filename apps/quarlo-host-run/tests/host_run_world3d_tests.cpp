// quarlo-host-run on a Teal game that looks through a 3D camera, as a new user runs it in a window on a
// private X server with -screenshot=: the clear colour through the tonemap at exposures 1 and 4, a 2:1
// sky with its rows at the heights the cylinder puts them (and no fog on it), only its top row above
// that row's height, 2D drawn over the 3D
// view unchanged, and the tier the renderer logs is the one quarlo.draw3d.quality() names, including
// the one QUARLO_QUALITY forces; the shipped room under -fullscreen on a screen of another aspect shows
// the room in its view between black bars, in the screenshot and the recording alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <span>

#include "host_run_game.h"
#include "quarlo/testing/png.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using quarlo::testing::Png;
using Px = std::array<uint8_t, 4>;

constexpr std::string_view kProject = "name = \"Sky\"\nentry = \"main.tl\"\n[window]\nwidth = 320\nheight = 200\n";

// The sky is 8 x 4 texels, rows from the top red, green, blue and white. The game logs the tier
// quality() names whenever it changes. PITCH, EXPOSURE, SKY and OPTS are filled in per run.
constexpr std::string_view kMain = R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
local sky: quarlo.Texture
local said = ""
function Game.load()
   local px = ""
   for _, row in ipairs({ "\255\0\0\255", "\0\255\0\255", "\0\0\255\255", "\255\255\255\255" }) do
      px = px .. string.rep(row, 8)
   end
   sky = quarlo.assets.texture_from_pixels(8, 4, px OPTS)
end
function Game.draw()
   quarlo.draw.clear({ r = 0.5, g = 0.5, b = 0.5 })
   quarlo.draw3d.camera({ x = 0, y = 0, z = 0, pitch = PITCH })
   quarlo.draw3d.environment({ SKY fog = { color = { r = 1, g = 1, b = 1 }, density = 1 },
                               bloom = { strength = 0 }, exposure = EXPOSURE })
   quarlo.draw.rect(0, 0, 20, 20, { r = 1, g = 0, b = 0 })
   local q = quarlo.draw3d.quality()
   if q ~= said then
      said = q
      quarlo.log.info("the game sees quality " .. q)
   end
end
return Game
)";

std::string with(std::string text, std::string_view name, std::string_view value) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
  return text;
}

struct SkyRun {
  testing::RunResult result;
  std::optional<Png> png;
};

SkyRun run_sky(const platform::testing::XvfbDisplay& x, std::string_view pitch, std::string_view exposure, bool sky,
               const std::map<std::string, std::string>& env = {}, std::string_view texture_opts = "") {
  std::string main = with(with(with(with(std::string(kMain), "PITCH", pitch), "EXPOSURE", exposure), "SKY ",
                               sky ? "sky = sky, " : ""),
                          " OPTS", texture_opts);
  TempDir dir{"-host-run-3d"};
  SkyRun r;
  r.result = testing::run_host_game(dir, kProject, main,
                                    {"-screenshot=shots/shot.png", "-screenshot-frame=5", "-max-frames=60"},
                                    x.display(), env);
  if (fs::exists(dir / "shots" / "shot.png")) r.png = quarlo::testing::read_png(dir / "shots" / "shot.png");
  return r;
}

struct Spot {
  const char* name;
  uint32_t x, y;
  Px want;
};

// Within 2 of each channel: the tonemap's dither moves a byte by at most one step.
void expect_spots(const SkyRun& r, std::span<const Spot> spots) {
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  ASSERT_TRUE(r.png) << "no readable PNG; stderr:\n" << r.result.err;
  ASSERT_EQ(r.png->width, 320u);
  for (const Spot& s : spots) {
    SCOPED_TRACE(s.name);
    Px got = r.png->at(s.x, s.y);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], s.want[i], 2) << "channel " << i;
  }
}

// The tier in the renderer's "3D quality" line, or "" without one.
std::string logged_tier(const std::string& err) {
  size_t at = err.find("3D quality ");
  if (at == std::string::npos) return "";
  at += 11;
  return err.substr(at, err.find(':', at) - at);
}

// Grey 0.5 is linear 0.2140; the ACES fit of it at exposure 1 is sRGB byte 154, at exposure 4 byte 227.
TEST(HostRunWorld3d, ClearColourIsTonemappedUnderTheCameraAnd2dDrawsOverIt) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  SkyRun r = run_sky(x, "0", "1", false);
  const Spot spots[] = {{"the clear colour at exposure 1", 160, 100, {154, 154, 154, 255}},
                        {"a corner of it", 300, 190, {154, 154, 154, 255}},
                        {"the 2D rectangle, untouched by the tonemap", 10, 10, {255, 0, 0, 255}}};
  expect_spots(r, spots);
  std::string tier = logged_tier(r.result.err);
  EXPECT_NE(tier, "") << r.result.err;
  EXPECT_NE(r.result.err.find("the game sees quality auto"), std::string::npos) << "before the first 3D frame";
  EXPECT_NE(r.result.err.find("the game sees quality " + tier), std::string::npos) << r.result.err;
}

TEST(HostRunWorld3d, RetroForcedByTheVariableAndExposureFour) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  SkyRun r = run_sky(x, "0", "4", false, {{"QUARLO_QUALITY", "retro"}});
  const Spot spots[] = {{"the clear colour at exposure 4", 160, 100, {227, 227, 227, 255}},
                        {"the 2D rectangle", 10, 10, {255, 0, 0, 255}}};
  expect_spots(r, spots);
  EXPECT_NE(r.result.err.find("3D quality retro: 1x MSAA, render scale 0.33, nearest upscale"), std::string::npos)
      << r.result.err;
  EXPECT_NE(r.result.err.find("the game sees quality retro"), std::string::npos) << r.result.err;
}

// Pitch 0.61 rad (35 degrees), vertical field of view 74 degrees: at the middle column a screen row y
// looks up 35 + atan((1 - y / 100) tan 37) degrees. The 2:1 sky's rows change at 38.1, 57.5 and 67.0
// degrees above the horizon (rise over distance pi (4 - k) / 4), its top row reaching 72; below the
// horizon the bottom row repeats. Texel 255 is linear 1.0, byte 232 after the tonemap; fog leaves the
// sky alone.
TEST(HostRunWorld3d, SkyRowsStandAtTheirHeightsUnfogged) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  SkyRun r = run_sky(x, "0.61", "1", true);
  const Spot spots[] = {{"70 degrees up: the top row", 160, 6, {232, 0, 0, 255}},
                        {"63 degrees up: the second row", 160, 30, {0, 232, 0, 255}},
                        {"49 degrees up: the third row", 160, 68, {0, 0, 232, 255}},
                        {"14 degrees up: the bottom row", 160, 150, {232, 232, 232, 255}},
                        {"just below the horizon: the bottom row", 160, 197, {232, 232, 232, 255}},
                        {"the 2D rectangle over the sky", 10, 10, {255, 0, 0, 255}}};
  expect_spots(r, spots);
}

// Pitch 1.4 rad (80 degrees): the zenith is at row 77 of the middle column, inside a disc of the view
// that looks higher than the 2:1 sky's top row (72 degrees, rows 30 to 118 of that column). A
// linear-filtered sky is its top row's red alone there, without speckles of the rows below.
TEST(HostRunWorld3d, AboveItsTopRowTheSkyIsThatRowAlone) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  SkyRun r = run_sky(x, "1.4", "1", true, {}, ", { filter = \"linear\" }");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  ASSERT_TRUE(r.png) << r.result.err;
  int outliers = 0;
  for (uint32_t y = 52; y < 102; ++y)
    for (uint32_t px = 135; px < 185; ++px) {
      Px got = r.png->at(px, y);
      if (std::abs(got[0] - 232) > 2 || got[1] > 2 || got[2] > 2) ++outliers;
    }
  EXPECT_EQ(outliers, 0);
}

// The share of the rectangle's pixels that fall in its most common colour, to 6 bits a channel.
double flat_share(const Png& png, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  std::map<uint32_t, uint32_t> count;
  uint32_t most = 0;
  for (uint32_t y = y0; y < y0 + h; ++y)
    for (uint32_t x = x0; x < x0 + w; ++x) {
      Px c = png.at(x, y);
      most = std::max(most, ++count[(uint32_t{c[0]} >> 2) << 12 | (uint32_t{c[1]} >> 2) << 6 | (c[2] >> 2)]);
    }
  return static_cast<double>(most) / (static_cast<double>(w) * h);
}

// The shipped room under -fullscreen on the private X server's 1024 x 768 screen: its 1280 x 720 view
// fits as 1024 x 576 between bars of 96 rows above and below. The screenshot (taken after frame 10)
// and the recording's first frame, frame 11, show the room in the view's rectangle (no colour over a
// tenth of it) and black bars.
TEST(HostRunWorld3d, ExampleRoomFullscreenShowsTheRoomInItsViewBetweenBlackBars) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-host-run-room"};
  fs::copy(QUARLO_EXAMPLES_DIR "/room", dir / "game", fs::copy_options::recursive);
  testing::RunResult r = testing::run_host_folder(
      dir,
      {"-fullscreen", "-screenshot=room.png", "-screenshot-frame=10", "-record=frames/", "-record-from=11",
       "-record-to=12", "-record-audio=off", "-max-frames=60"},
      x.display());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* file : {"room.png", "frames/frame-000001.png"}) {
    SCOPED_TRACE(file);
    std::optional<Png> png = quarlo::testing::read_png(dir / file);
    ASSERT_TRUE(png) << r.err;
    ASSERT_EQ(png->width, 1024u);
    ASSERT_EQ(png->height, 768u);
    EXPECT_LE(flat_share(*png, 0, 96, 1024, 576), 0.10) << "a flat colour over the view";
    uint32_t lit = 0;
    for (uint32_t y = 0; y < 768; ++y) {
      if (y == 96) y = 672;
      for (uint32_t px = 0; px < 1024; ++px) {
        Px c = png->at(px, y);
        lit += c[0] != 0 || c[1] != 0 || c[2] != 0;
      }
    }
    EXPECT_EQ(lit, 0u) << "the bars";
  }
}

}  // namespace
}  // namespace quarlo::player
