// The script's 3D scene on real pixels: a game builds a sector room, a box mesh with a texture
// material and a light through quarlo.draw3d, and the renderer draws what the uploads gave it.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quarlo::renderer::testing
