// The script's 3D scene on real pixels: a game builds a sector room, a box mesh with a texture
// material and a light through quarlo.draw3d, and the renderer draws what the uploads gave it; a
// raised floor whose edge a doorway splits meets its walls without a crack; a texgen sky seen straight
// up is its plain top colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "script_rig.h"

namespace quarlo::renderer::testing {
namespace {

constexpr uint32_t kScriptScenePixelSize = 64;

// A green room around an eye at the origin looking east; a red box 2.5 m ahead at eye height, lit from
// the 7th frame on by a light between it and the eye; it stands in a dim sector light of 0.25.
const char* kScriptScenePixelGame = R"(quarlo = require('quarlo')
local box, red, room
local frames = 0
return {
  load = function()
    red = quarlo.assets.texture_from_pixels(1, 1, '\255\0\0\255')
    local green = {material = quarlo.assets.texture_from_pixels(1, 1, '\0\255\0\255')}
    box = quarlo.mesh.box()
    room = quarlo.map.build({things = {{type = 'player', x = 0, y = 0}},
      sectors = {{points = {{-2, -4}, {8, -4}, {8, 4}, {-2, 4}}, floor = -2, ceiling = 2,
                  floor_surface = green, ceiling_surface = green, wall = green}}})
  end,
  draw = function()
    frames = frames + 1
    quarlo.draw3d.camera({x = 0, y = 0, z = 0})
    quarlo.draw3d.environment({bloom = {strength = 0}})  -- colours unspread by glow
    quarlo.draw3d.world(room)
    if frames > 6 then quarlo.draw3d.light({x = 1.5, y = 0, z = 0, radius = 4, intensity = 3}) end
    quarlo.draw3d.mesh(box, 3, 0, -0.5, {materials = {red}, light = 0.25})
  end,
}
)";

TEST(ScriptScenePixels, ATexturedBoxInAMapRoomLitByALight) {
  ScriptRig s(kScriptScenePixelGame, "quarlo_scene_px", kScriptScenePixelSize);
  std::vector<uint8_t> unlit, lit;
  for (int i = 1; i <= 8; ++i) {
    std::vector<uint8_t> px = s.frame();
    if (i == 6) unlit = px;
    if (i == 8) lit = px;
  }
  Rgba8 box = s.at(unlit, 32, 32);
  EXPECT_GT(box[0], 40) << "the box shows its texture's red";
  EXPECT_LT(box[1], box[0] / 4);
  EXPECT_LT(box[2], box[0] / 4);
  for (auto [x, y] : {std::pair{32u, 4u}, {4u, 32u}, {32u, 60u}}) {
    Rgba8 wall = s.at(unlit, x, y);
    EXPECT_GT(wall[1], 40) << "the room's green at " << x << ", " << y;
    EXPECT_LT(wall[0], wall[1] / 4);
  }
  EXPECT_GT(s.at(lit, 32, 32)[0], box[0] + 30) << "the light brightens the box from " << int(box[0]);
  EXPECT_LT(s.at(lit, 32, 32)[1], s.at(lit, 32, 32)[0] / 4);
}

// A raised floor (0.5 m) whose slanting north edge, from (0, 3) to (8, 5), a doorway splits at x = 3.1
// and x = 4.7: west and east of the doorway the wall is a solid block (floor and ceiling 3), north of it
// a lower room. All open to the sky, which is the magenta background; every view but the last sees only
// the map, so a magenta pixel is a crack. Each view is one where the sky showed through a pixel or two
// along the step: in 12 of them when the floor was cut from its authored outline (a T-junction at each
// of the doorway's corners), in the last two when its split points were ears of no area.
const char* kStepGame = R"(quarlo = require('quarlo')
local map
local frames = 0
local views = {}
local function add(list, view)
  for _, i in ipairs(list) do views[#views + 1] = view(i / 99) end
end
add({38, 40, 43, 48, 58, 61, 83}, function(t)  -- from above the doorway
  return {x = 3 + 1.9 * t, y = 4.5, z = 2.4, yaw = -math.pi / 2, pitch = -1.3, fov = 1.0}
end)
add({50}, function(t)  -- from higher up
  return {x = 3 + 1.9 * t, y = 4.6, z = 4, yaw = -math.pi / 2, pitch = -1.5, fov = 0.9}
end)
add({57, 61}, function(t)  -- on the raised floor, looking at the step
  return {x = 0.2 + 7.6 * t, y = 3.6, z = 0.9, yaw = math.pi / 2, pitch = -0.5, fov = 1.0}
end)
add({86, 91}, function(t)  -- in the doorway, at the step
  return {x = 3.9, y = 4.2 + 2 * t, z = 0.3 + 0.6 * t, yaw = -math.pi / 2, pitch = -0.1 - 0.3 * t, fov = 1.0}
end)
add({1, 63}, function(t)  -- in the lower room, looking through the doorway
  return {x = 3.3 + 1.2 * t, y = 7, z = 1.2, yaw = -math.pi / 2, pitch = -0.25, fov = 1.0}
end)
views[#views + 1] = {x = 4, y = 4.5, z = 9, yaw = math.pi / 2, pitch = -1.5, fov = 0.9}  -- the whole map
views[#views + 1] = {x = 4, y = 2, z = 1.5, yaw = 0, pitch = 1.5, fov = 0.9}             -- straight up: the sky
return {
  load = function()
    local grey = {material = quarlo.assets.texture_from_pixels(1, 1, '\128\128\128\255')}
    local function sector(points, floor, ceiling)
      return {points = points, floor = floor, ceiling = ceiling, sky = true,
              floor_surface = grey, ceiling_surface = grey, wall = grey}
    end
    map = quarlo.map.build({things = {{type = 'player', x = 4, y = 2}}, sectors = {
      sector({{0, 0}, {8, 0}, {8, 5}, {0, 3}}, 0.5, 3),
      sector({{0, 3}, {3.1, 3.775}, {3.1, 5.5}, {0, 5.5}}, 3, 3),
      sector({{3.1, 3.775}, {4.7, 4.175}, {4.7, 5.5}, {3.1, 5.5}}, 0, 3),
      sector({{4.7, 4.175}, {8, 5}, {8, 5.5}, {4.7, 5.5}}, 3, 3),
      sector({{0, 5.5}, {8, 5.5}, {8, 9}, {0, 9}}, 0, 3)}})
  end,
  draw = function()  -- four frames a view: the map's mesh reaches the renderer after its build
    frames = frames + 1
    quarlo.draw.clear({r = 1, g = 0, b = 1, a = 1})
    quarlo.draw3d.camera(views[math.min((frames - 1) // 4 + 1, #views)])
    quarlo.draw3d.environment({bloom = {strength = 0}})
    quarlo.draw3d.world(map)
  end,
}
)";

TEST(ScriptScenePixels, ARaisedFloorMeetsItsWallsWhereADoorwaySplitsItsEdge) {
  constexpr uint32_t kSize = 256;
  ScriptRig s(kStepGame, "quarlo_step_px", kSize);
  constexpr int kMapViews = 15;
  for (int view = 1; view <= kMapViews; ++view) {
    SCOPED_TRACE(view);
    std::vector<uint8_t> px;
    for (int i = 0; i < 4; ++i) px = s.frame();
    uint32_t background = 0, grey = 0;
    for (uint32_t y = 0; y < kSize; ++y)
      for (uint32_t x = 0; x < kSize; ++x) {
        Rgba8 c = s.at(px, x, y);
        if (c[0] > c[1] + 20 && c[2] > c[1] + 20) ++background;  // magenta, or a blend with it
        if (c[1] > 30 && std::abs(c[0] - c[1]) < 12 && std::abs(c[2] - c[1]) < 12) ++grey;
      }
    EXPECT_EQ(background, 0u) << "the sky through the mesh";
    EXPECT_GT(grey, kSize * kSize * 9 / 10) << "the map fills the view";
  }
  std::vector<uint8_t> up;
  for (int i = 0; i < 4; ++i) up = s.frame();
  Rgba8 sky = s.at(up, kSize / 2, kSize / 2);
  EXPECT_TRUE(sky[0] > 200 && sky[1] < 40 && sky[2] > 200) << "the background these views never showed";
}

// Straight up, a cloudy texgen sky and a sky image of nothing but its top colour; then at 20 degrees,
// the cloudy sky and the same sky without clouds (its plain gradient). Four frames each: the texture
// is painted and uploaded a frame or two after it is made.
const char* kSkyGame = R"(quarlo = require('quarlo')
local cloudy, top, plain
local frames = 0
return {
  load = function()
    local top_colour = {r = 40 / 255, g = 60 / 255, b = 120 / 255}
    local clouds = {r = 1, g = 1, b = 1, a = 0.9}
    cloudy = quarlo.texgen.sky({seed = 3, pixels = 256, top = top_colour, clouds = clouds}).albedo
    top = quarlo.assets.texture_from_pixels(4, 1, string.rep('\40\60\120\255', 4))
    plain = quarlo.texgen.sky({seed = 3, pixels = 256, top = top_colour, clouds = {r = 1, g = 1, b = 1, a = 0}}).albedo
  end,
  draw = function()
    frames = frames + 1
    local phase = (frames - 1) // 4
    local sky = ({cloudy, top, cloudy, plain})[phase + 1] or plain
    quarlo.draw3d.camera({x = 0, y = 0, z = 0, yaw = 0.3, pitch = phase < 2 and 1.5 or 0.35, fov = 1.2})
    quarlo.draw3d.environment({sky = sky, bloom = {strength = 0}})
  end,
}
)";

TEST(ScriptScenePixels, ATexgenSkyOverheadIsItsPlainTopColour) {
  constexpr uint32_t kSize = 96;
  ScriptRig s(kSkyGame, "quarlo_sky_px", kSize);
  std::vector<std::vector<uint8_t>> phases;
  for (int i = 1; i <= 16; ++i) {
    std::vector<uint8_t> px = s.frame();
    if (i % 4 == 0) phases.push_back(px);
  }
  // The largest channel difference between the two skies within `radius` pixels of the view's centre.
  auto largest_difference = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int radius) {
    int most = 0;
    for (int y = 0; y < int(kSize); ++y)
      for (int x = 0; x < int(kSize); ++x) {
        const int dx = x - int(kSize) / 2, dy = y - int(kSize) / 2;
        if (dx * dx + dy * dy > radius * radius) continue;
        Rgba8 p = s.at(a, x, y), q = s.at(b, x, y);
        for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(p[c]) - int(q[c])));
      }
    return most;
  };
  Rgba8 top = s.at(phases[1], kSize / 2, kSize / 2);
  EXPECT_TRUE(top[2] > top[1] && top[1] > top[0] && top[0] > 0) << "the top colour's blue, drawn";
  // 32 pixels from the centre is 25 degrees from the zenith: the region above 65 degrees.
  EXPECT_LE(largest_difference(phases[0], phases[1], 32), 3) << "the zenith is the top colour, no clouds smeared there";
  EXPECT_GT(largest_difference(phases[2], phases[3], int(kSize)), 40) << "the clouds are still there lower down";
}

}  // namespace
}  // namespace quarlo::renderer::testing
