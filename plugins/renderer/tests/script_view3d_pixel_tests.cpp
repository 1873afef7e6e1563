// A 640 x 360 3D game in windows of other aspects, on real pixels: under "fit" and "integer" the view's
// rectangle between the bars holds the 3D scene, the same picture a window of exactly that rectangle's
// size shows, with the game's 2D drawn in its place over it, and the bars are black; under "expand" the
// scene fills the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "script_rig.h"

namespace quarlo::renderer::testing {
namespace {

constexpr uint32_t kViewWidth = 640, kViewHeight = 360;

// A closed room of big texels in eight colours around an eye near one corner, so every pixel of the
// view shows a wall, the floor or the ceiling; a red 2D rectangle at (16, 16) of 64 x 32 view units.
const char* kView3dGame = R"(quarlo = require('quarlo')
local room
return {
  load = function()
    local colours = {{220, 40, 40}, {40, 200, 60}, {50, 70, 230}, {230, 210, 40},
                     {200, 60, 200}, {40, 200, 210}, {240, 240, 240}, {120, 80, 30}}
    local px = {}
    for i = 0, 15 do
      local c = colours[(i * 5 + i // 4) % 8 + 1]
      px[#px + 1] = string.char(c[1], c[2], c[3], 255)
    end
    local texels = {material = quarlo.assets.texture_from_pixels(4, 4, table.concat(px),
                                                                 {filter = 'nearest', mipmaps = false}), scale = 1}
    room = quarlo.map.build({things = {{type = 'player', x = 0, y = 0}},
      sectors = {{points = {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}}, floor = -1.5, ceiling = 1.5,
                  floor_surface = texels, ceiling_surface = texels, wall = texels}}})
  end,
  draw = function()
    quarlo.draw.clear({r = 0.2, g = 0.3, b = 0.5})
    quarlo.draw3d.camera({x = -1.5, y = -1, z = 0.2, yaw = 0.6, pitch = -0.1})
    quarlo.draw3d.environment({bloom = {strength = 0}})
    quarlo.draw3d.world(room)
    quarlo.draw.rect(16, 16, 64, 32, {r = 1, g = 0, b = 0})
  end,
}
)";

struct ViewRect {
  uint32_t x, y, w, h;
};

struct ViewShot {
  std::vector<uint8_t> px;
  uint32_t width = 0;
  Rgba8 at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &px[(size_t{y} * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// The game in a width x height window; five frames, the map's mesh reaching the renderer after its build.
ViewShot run_view(render::WorldScale mode, uint32_t width, uint32_t height) {
  WindowSettings window;
  window.width = kViewWidth;
  window.height = kViewHeight;
  window.world_scale = mode;
  ScriptRig s(kView3dGame, "quarlo_view3d_px", width, height, window);
  ViewShot shot{{}, width};
  for (int i = 0; i < 5; ++i) shot.px = s.frame();
  return shot;
}

// The share of the rectangle's pixels that fall in its most common colour, to 6 bits a channel (the
// tonemap's dither moves a byte by one step).
double view_flat_share(const ViewShot& shot, ViewRect r) {
  std::map<uint32_t, uint32_t> count;
  uint32_t most = 0;
  for (uint32_t y = r.y; y < r.y + r.h; ++y)
    for (uint32_t x = r.x; x < r.x + r.w; ++x) {
      Rgba8 c = shot.at(x, y);
      most = std::max(most, ++count[(uint32_t{c[0]} >> 2) << 12 | (uint32_t{c[1]} >> 2) << 6 | (c[2] >> 2)]);
    }
  return static_cast<double>(most) / (static_cast<double>(r.w) * r.h);
}

// Pixels outside the rectangle that are not black.
uint32_t view_lit_bars(const ViewShot& shot, uint32_t height, ViewRect r) {
  uint32_t lit = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < shot.width; ++x) {
      if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) continue;
      Rgba8 c = shot.at(x, y);
      if (c[0] != 0 || c[1] != 0 || c[2] != 0) ++lit;
    }
  return lit;
}

struct ViewCase {
  const char* name;
  render::WorldScale mode;
  uint32_t width, height;
  ViewRect view;  // where the view lies in the window
};

// The view's rectangle holds the 3D scene, the 2D rectangle sits at its place in it (scaled with the
// view) and every pixel around it is black.
void expect_view3d(const ViewCase& c, const ViewShot& shot) {
  SCOPED_TRACE(c.name);
  EXPECT_LE(view_flat_share(shot, c.view), 0.10) << "a flat colour over the view";
  EXPECT_EQ(view_lit_bars(shot, c.height, c.view), 0u) << "the bars";
  const double scale = static_cast<double>(c.view.w) / (c.mode == render::WorldScale::Expand ? c.width : kViewWidth);
  Rgba8 red = shot.at(c.view.x + static_cast<uint32_t>(48 * scale), c.view.y + static_cast<uint32_t>(32 * scale));
  EXPECT_TRUE(red[0] > 200 && red[1] < 40 && red[2] < 40)
      << "the 2D rectangle: " << int(red[0]) << ", " << int(red[1]) << ", " << int(red[2]);
}

// Pixels of the view's rectangle that differ from the same pixel of `whole` (a window the rectangle's
// size, which the view fills) by more than the dither's two steps.
uint32_t view_off_reference(const ViewShot& shot, ViewRect r, const ViewShot& whole) {
  uint32_t off = 0;
  for (uint32_t y = 0; y < r.h; ++y)
    for (uint32_t x = 0; x < r.w; ++x) {
      Rgba8 a = shot.at(r.x + x, r.y + y), b = whole.at(x, y);
      for (int k = 0; k < 3; ++k)
        if (std::abs(a[k] - b[k]) > 2) {
          ++off;
          break;
        }
    }
  return off;
}

// Fit: 4:3, 1:1 and a wide window; the view is scaled to each window's height or width and centred.
TEST(ScriptView3dPixels, FitDrawsTheSceneInTheViewBetweenBlackBars) {
  const ViewCase cases[] = {{"4:3", render::WorldScale::Fit, 480, 360, {0, 45, 480, 270}},
                        {"1:1", render::WorldScale::Fit, 360, 360, {0, 79, 360, 203}},
                        {"7:3", render::WorldScale::Fit, 560, 240, {67, 0, 427, 240}}};
  for (const ViewCase& c : cases) {
    ViewShot shot = run_view(c.mode, c.width, c.height);
    expect_view3d(c, shot);
    ViewShot whole = run_view(c.mode, c.view.w, c.view.h);
    EXPECT_EQ(view_off_reference(shot, c.view, whole), 0u) << c.name << ": the picture of a window the view's size";
  }
}

// Integer: each window holds the view once, so it is drawn at scale 1 and centred (rounded down).
TEST(ScriptView3dPixels, IntegerDrawsTheSceneInTheCentredView) {
  const ViewCase cases[] = {{"4:3", render::WorldScale::Integer, 800, 600, {80, 120, 640, 360}},
                        {"1:1", render::WorldScale::Integer, 700, 700, {30, 170, 640, 360}},
                        {"15:4", render::WorldScale::Integer, 1500, 400, {430, 20, 640, 360}}};
  const ViewShot whole = run_view(render::WorldScale::Integer, kViewWidth, kViewHeight);
  for (const ViewCase& c : cases) {
    ViewShot shot = run_view(c.mode, c.width, c.height);
    expect_view3d(c, shot);
    EXPECT_EQ(view_off_reference(shot, c.view, whole), 0u) << c.name << ": the picture of a window the view's size";
  }
}

// Expand: the view is the window, which the scene fills at every aspect.
TEST(ScriptView3dPixels, ExpandFillsTheWindowWithTheScene) {
  const ViewCase cases[] = {{"4:3", render::WorldScale::Expand, 480, 360, {0, 0, 480, 360}},
                        {"1:1", render::WorldScale::Expand, 360, 360, {0, 0, 360, 360}},
                        {"7:3", render::WorldScale::Expand, 560, 240, {0, 0, 560, 240}}};
  for (const ViewCase& c : cases) expect_view3d(c, run_view(c.mode, c.width, c.height));
}

}  // namespace
}  // namespace quarlo::renderer::testing
