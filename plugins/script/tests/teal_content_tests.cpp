// The declarations of quarlo.image, quarlo.material and quarlo.texgen: a Teal game using every call
// checks clean and, compiled, paints and reads back what the painters promise; misuse is a check error
// at the game's line.
#include <gtest/gtest.h>

#include "driven_game.h"
#include "game_dir.h"
#include "teal_check.h"
#include "teal.h"

namespace quarlo::script {
namespace {

using testing::check_teal_main;
using testing::GameDir;

const char* kContentGame = R"(local quarlo = require("quarlo")

local Game: quarlo.Game = {}
global results: {string} = {}

local function note(s: string)
   table.insert(results, s)
end

function Game.load()
   local white: quarlo.Color = { r = 1, g = 1, b = 1, a = 1 }
   local clear: quarlo.Color = { r = 0, g = 0, b = 0, a = 0 }
   local img: quarlo.Image = quarlo.image.new(16, 16)
   img:rect(0.5, 0.5, 1, 1, white)
   local p: quarlo.Color = img:get(1, 1)
   note(string.format("rect %g %g %g", p.a, img:get(0, 1).a, img:get(2, 1).a))
   img:set(15, 15, { r = 1, g = 0, b = 0, a = 0.5 })
   img:fill({ r = 0.2, g = 0.3, b = 0.4 })
   img:circle(8, 8, 3, white, { soft = 1 })
   img:ring(8, 8, 5, 1, white, { atop = true })
   img:ellipse(8, 8, 4, 2, white, { rotation = 0.5 })
   img:arc(8, 8, 6, math.pi, 0, 1, white)
   img:line(0, 15, 15, 15, 2, white)
   img:sphere(8, 8, 4, white, { light = { x = 0, y = -1 }, ambient = 0.2, specular = 0.5, atop = true })
   img:gradient_radial(8, 8, 8, white, clear, { soft = 0, atop = true })
   img:noise(4, 7, 0.5, white, { octaves = 2, threshold = 0.5, warp = 1, stretch = 2, tile = true })
   local small = quarlo.image.new(4, 4, white)
   img:blit(small, -2, -2)
   small:fill(clear)
   note(string.format("blit %g %dx%d", img:get(1, 1).a, img:width(), img:height()))
   local tex: quarlo.Texture = img:to_texture({ filter = "trilinear", mipmaps = true })
   note(tostring(img) .. " " .. tostring(img:tileable(1)) .. " " .. tostring(quarlo.image.new(1, 1):tileable(0)))

   local mat: quarlo.Material = quarlo.material.new({ albedo = img, height = img, strength = 2, roughness = img,
      metal = 0.5, emissive = white, glow = 1, filter = "pixel" })
   local again = quarlo.material.new({ albedo = img, height = img, strength = 2, roughness = img,
      metal = 0.5, emissive = white, glow = 1, filter = "pixel" })
   local other: quarlo.Material = quarlo.material.new({ albedo = tex, normal = small, roughness = 0.3, emissive = img,
      filter = "smooth" })
   local plain: quarlo.Material = quarlo.assets.white
   note(tostring(mat == again) .. " " .. tostring(mat == other) .. " " .. tostring(plain ~= nil))

   local brick: quarlo.texgen.Generated = quarlo.texgen.brick({ seed = 2, pixels = 64, brick = white,
      mortar = clear, courses = 2, per_course = 2, mortar_width = 2 })
   local tiles = quarlo.texgen.tiles({ seed = 3, pixels = 32, base = white, grout = clear, size = 2 })
   local metal = quarlo.texgen.metal({ seed = 4, pixels = 32, base = white })
   local panel = quarlo.texgen.panel({ seed = 5, pixels = 32, base = white, seam = clear, size = 1, rivets = false })
   local blob = quarlo.texgen.blob({ seed = 6, pixels = 16, body = white, eyes = clear, views = 1 })
   local sky = quarlo.texgen.sky({ seed = 7, pixels = 64, top = white, horizon = clear, clouds = clear })
   local m: quarlo.Material = brick.material or tiles.material or metal.material or panel.material
   local t: quarlo.Texture = blob.albedo
   local h: quarlo.Image = sky.height
   note(tostring(brick.height:tileable()) .. " " .. tostring(m ~= nil) .. " " .. tostring(t ~= nil)
      .. " " .. tostring(h) .. " " .. tostring(blob.material == nil))
end

return Game
)";

TEST(TealContentDeclarations, AGameUsingEveryCallChecksAndRuns) {
  GameDir dir;
  dir.write("main.tl", kContentGame);
  ScriptConfig config(dir.root());
  config.entry = "main.tl";
  auto lua = compile_source(config);
  ASSERT_TRUE(lua) << to_string(lua.error().front());
  testing::DrivenGame g(*lua);
  g.frame();
  EXPECT_EQ(g.take("results"),
            "rect 0.25 0.25 0|blit 1 16x16|Image(16x16) true true|true false true|true true true Image(64x16) true");
}

TEST(TealContentDeclarations, MisuseIsACheckError) {
  const testing::MisuseCase cases[] = {
      {"a Material where an Image is read",
       "quarlo.image.new(1, 1):blit(quarlo.material.new({albedo = quarlo.assets.white}), 0, 0)"},
      {"an Image where a Texture is declared", "local t: quarlo.Texture = quarlo.image.new(1, 1)"},
      {"a Material where a Texture is declared",
       "local t: quarlo.Texture = quarlo.material.new({albedo = quarlo.assets.white})"},
      {"a number for the height image", "quarlo.material.new({albedo = quarlo.assets.white, height = 1})"},
      {"a packed colour", "quarlo.image.new(1, 1, 0xff0000ff)"},
      {"an unknown paint option", "quarlo.image.new(1, 1):rect(0, 0, 1, 1, {r = 1, g = 1, b = 1}, {blur = 1})"},
      {"a string for a texgen option", "quarlo.texgen.brick({courses = 'four'})"},
      {"a missing method", "quarlo.image.new(1, 1):paint()"},
  };
  testing::expect_check_errors_at_their_line(cases);
}

}  // namespace
}  // namespace quarlo::script
