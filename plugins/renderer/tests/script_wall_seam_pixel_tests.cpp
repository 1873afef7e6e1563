// Walls of several sectors meeting on one vertical line, on real pixels at every quality tier: a niche
// with a raised floor and a lower ceiling opening off a room's wall, a doorway of other heights between
// two rooms of other heights, and the niche as a lift whose floor stops at another height every frame,
// above and below the room's floor. Every view sees only the map and the background is magenta, so a
// magenta pixel is a crack between the walls at a portal's end.
#include <gtest/gtest.h>

#include <string>

#include "script_rig.h"

namespace quarlo::renderer::testing {
namespace {

constexpr uint32_t kSeamSize = 128;
constexpr int kSeamViews = 60;
constexpr int kSeamWarmup = 3;  // frames on the first view: the map's mesh reaches the renderer after its build

// SCENE is "niche", "doorway" or "lift". Each view looks from inside a room at a point of one of the
// vertical lines where the walls meet, from distances of 0.8 to 3.3 m, at heights across the neighbour's
// cuts; the lift's floor is at the height its view looks at.
const char* kSeamGame = R"(quarlo = require('quarlo')
local SCENE = "SCENE_NAME"
local map
local frames = 0
local views = {}
local function look(x, y, z, tx, ty, tz, fov)
  local dx, dy, dz = tx - x, ty - y, tz - z
  return {x = x, y = y, z = z, yaw = math.atan(dy, dx), pitch = math.atan(dz, math.sqrt(dx * dx + dy * dy)), fov = fov}
end
-- Views of the seams in `seams` ({x, y}) from the side where y grows by `side` (1 or -1), inside x0..x1.
local function sweep(seams, cuts, side, x0, x1, first, count)
  for i = first, first + count - 1 do
    local seam = seams[i % #seams + 1]
    local k = (i * 0.618034) % 1
    local angle = math.pi * (0.12 + 0.76 * ((i * 0.381966) % 1))
    local d = 0.8 + 2.5 * k
    local x = math.min(math.max(seam[1] + d * math.cos(angle), x0 + 0.3), x1 - 0.3)
    local y = seam[2] + side * d * math.sin(angle)
    local z = 0.3 + 2.2 * ((i * 0.7548777) % 1)
    local cut = cuts[i % #cuts + 1]
    local tz = cut + 0.4 * (((i * 0.5698403) % 1) - 0.5)
    local tx = seam[1] + 0.3 * (((i * 0.4142136) % 1) - 0.5)
    views[#views + 1] = look(x, y, z, tx, seam[2], tz, 0.15 + 0.35 * ((i * 0.2763932) % 1))
  end
end
local lift = {}  -- the lift's floor in each view
for i = 1, 60 do lift[i] = -0.4 + 2.7 * ((i * 0.7548777 + 0.3) % 1) end
local grey = nil
local function sector(points, floor, ceiling)
  return {points = points, floor = floor, ceiling = ceiling, floor_surface = grey, ceiling_surface = grey, wall = grey}
end
return {
  load = function()
    grey = {material = quarlo.assets.texture_from_pixels(1, 1, '\128\128\128\255')}
    local sectors
    if SCENE == "lift" then
      -- The niche, its floor moved from the first view on: the walls at its sides are cut for its heights.
      sectors = {sector({{0, 0}, {8, 0}, {8, 4}, {0, 4}}, 0, 3),
                 sector({{3.1, 4}, {4.7, 4}, {4.7, 5.3}, {3.1, 5.3}}, 0.5, 2.5)}
      sweep({{3.1, 4}, {4.7, 4}}, lift, -1, 0, 8, 0, 60)
    elseif SCENE == "niche" then
      -- A room 8 x 4 m, 3 m high; a niche off its north wall with a floor 0.5 m up and a ceiling at 2.5.
      sectors = {sector({{0, 0}, {8, 0}, {8, 4}, {0, 4}}, 0, 3),
                 sector({{3.1, 4}, {4.7, 4}, {4.7, 5.3}, {3.1, 5.3}}, 0.5, 2.5)}
      sweep({{3.1, 4}, {4.7, 4}}, {0.5, 2.5}, -1, 0, 8, 0, 60)
    else
      -- Two rooms of other floors and ceilings joined by a doorway 0.4 m deep, 0.2 to 2.2 m high.
      sectors = {sector({{0, 0}, {6, 0}, {6, 4}, {0, 4}}, 0, 3),
                 sector({{2.5, 4}, {3.7, 4}, {3.7, 4.4}, {2.5, 4.4}}, 0.2, 2.2),
                 sector({{0, 4.4}, {6, 4.4}, {6, 8}, {0, 8}}, -0.3, 3.4)}
      sweep({{2.5, 4}, {3.7, 4}}, {0.2, 2.2}, -1, 0, 6, 0, 30)
      sweep({{2.5, 4.4}, {3.7, 4.4}}, {0.2, 2.2}, 1, 0, 6, 30, 30)
    end
    map = quarlo.map.build({things = {{type = 'player', x = 1, y = 1}}, sectors = sectors})
  end,
  update = function(dt)
    local view = frames + 1 - WARMUP  -- the view this frame draws
    if SCENE == "lift" and view >= 1 then
      map:move_plane(2, "floor", lift[math.min(view, #lift)], 0)
      map:update(dt)
    end
  end,
  draw = function()
    frames = frames + 1
    quarlo.draw.clear({r = 1, g = 0, b = 1, a = 1})
    quarlo.draw3d.camera(views[math.max(frames - WARMUP, 1)])
    quarlo.draw3d.environment({bloom = {strength = 0}})
    quarlo.draw3d.world(map)
  end,
}
)";

std::string seam_game(const std::string& scene) {
  std::string text = kSeamGame;
  text.replace(text.find("SCENE_NAME"), 10, scene);
  for (size_t at = text.find("WARMUP"); at != std::string::npos; at = text.find("WARMUP"))
    text.replace(at, 6, std::to_string(kSeamWarmup));
  return text;
}

// The magenta pixels (or blends with it) of each view, for one scene at one tier.
std::vector<uint32_t> magenta_per_view(const std::string& scene, render::QualityTier tier) {
  WindowSettings window = square_view(kSeamSize);
  window.quality = tier;
  ScriptRig s(seam_game(scene), "quarlo_seam_px", kSeamSize, kSeamSize, window);
  for (int i = 0; i < kSeamWarmup; ++i) s.frame();
  std::vector<uint32_t> out;
  for (int view = 0; view < kSeamViews; ++view) {
    std::vector<uint8_t> px = s.frame();
    uint32_t magenta = 0;
    for (uint32_t y = 0; y < kSeamSize; ++y)
      for (uint32_t x = 0; x < kSeamSize; ++x) {
        Rgba8 c = s.at(px, x, y);
        if (c[0] > c[1] + 20 && c[2] > c[1] + 20) ++magenta;
      }
    out.push_back(magenta);
  }
  return out;
}

TEST(ScriptWallSeamPixels, NoCrackWhereWallsOfOtherHeightsMeet) {
  for (const char* scene : {"niche", "doorway", "lift"})
    for (render::QualityTier tier : {render::QualityTier::Low, render::QualityTier::Medium,
                                     render::QualityTier::High, render::QualityTier::Retro}) {
      SCOPED_TRACE(std::string(scene) + " at " + std::string(render::name(tier)));
      std::vector<uint32_t> magenta = magenta_per_view(scene, tier);
      for (int view = 0; view < kSeamViews; ++view) EXPECT_EQ(magenta[view], 0u) << "view " << view;
    }
}

}  // namespace
}  // namespace quarlo::renderer::testing
