// quarlo.texgen through a Lua game: option texts at the caller's line, what each generator gives, seeds,
// the blob's grid of views and seamless surfaces.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "driven_game.h"
#include "quarlo/core/texture_codec.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// Checks the texture generators from the Lua side, by evaluating snippets in a game that does
// nothing but load the module. Results come back as one "ok: ..." or "error: ..." string, so
// sizes, handles and sampled pixels are compared as text. Only the blob test also looks at the
// renderer's side, where it decodes the upload request from the bus and reads its pixels. Each
// test has its own game, so no textures or watched events carry over.
const char* kTexgenGame = "quarlo = require('quarlo')\nreturn {}\n";

TEST(Texgen, OptionTextsNameTheCallersLine) {
  DrivenGame g(kTexgenGame);
  // The cases sit on or just past the limits: 0 courses where 1 is the least, 257 blob pixels
  // where 256 is the most. For views there are two checks: 9 fails the range 1..8, while 4 is
  // inside it and still fails because only 1 and 8 are accepted.
  const struct {
    const char* call;
    const char* want;
  } cases[] = {
      {"brick(5)", "brick: argument 1 (opts) expected table, got number"},
      {"brick({courses = 0})", "brick: argument 1 (opts) field courses expected an integer 1..32, got 0"},
      {"brick({pixels = 64.5})", "brick: argument 1 (opts) field pixels expected an integer 16..1024, got 64.5"},
      {"brick({mortar_width = -1})", "brick: argument 1 (opts) field mortar_width expected a number >= 0, got -1"},
      {"brick({brick = 0xff0000ff})", "brick: argument 1 (opts) field brick expected Color, got number"},
      {"tiles({size = 33})", "tiles: argument 1 (opts) field size expected an integer 1..32, got 33"},
      {"metal({seed = 'a'})",
       "metal: argument 1 (opts) field seed expected an integer -9223372036854775808..9223372036854775807, got a"},
      {"panel({rivets = 1})", "panel: argument 1 (opts) field rivets expected boolean, got number"},
      {"blob({views = 4})", "blob: argument 1 (opts) field views expected 1 or 8, got 4"},
      {"blob({views = 9})", "blob: argument 1 (opts) field views expected an integer 1..8, got 9"},
      {"blob({pixels = 257})", "blob: argument 1 (opts) field pixels expected an integer 16..256, got 257"},
      {"sky({pixels = 32})", "sky: argument 1 (opts) field pixels expected an integer 64..2048, got 32"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.eval(fmt::format("\n\nquarlo.texgen.{}", c.call)), fmt::format("error: main.tl:3: quarlo.texgen.{}", c.want))
        << c.call;
  }
}

TEST(Texgen, EachGeneratorGivesItsTexturesAndTheSurfacesAMaterial) {
  DrivenGame g(kTexgenGame);
  // Sky gets 64 pixels because its minimum is 64, while the others take 32. The sizes show the
  // shapes: a blob view is half as tall again as wide (32x48), a sky a quarter as tall as wide
  // (64x16). Only the first 7 characters of the albedo's text are compared, which is the type
  // name.
  EXPECT_EQ(g.eval("local out = {}"
                   " for _, name in ipairs({'brick', 'tiles', 'metal', 'panel', 'blob', 'sky'}) do"
                   "   local r = quarlo.texgen[name]({pixels = name == 'sky' and 64 or 32})"
                   "   out[#out + 1] = name .. ' ' .. tostring(r.height) .. ' ' .. tostring(r.material ~= nil)"
                   "     .. ' ' .. tostring(r.albedo):sub(1, 7)"
                   " end return table.concat(out, ', ')"),
            "ok: brick Image(32x32) true Texture, tiles Image(32x32) true Texture, metal Image(32x32) true Texture,"
            " panel Image(32x32) true Texture, blob Image(32x48) false Texture, sky Image(64x16) false Texture");
}

TEST(Texgen, SeedsPickTheVariation) {
  DrivenGame g(kTexgenGame);
  // Equal seeds must give equal albedo and material. For seeds 7 and 8 one height pixel is
  // compared as well, so the difference has to be in the content and not just in the handles.
  EXPECT_EQ(g.eval("local a, b = quarlo.texgen.brick({seed = 7}), quarlo.texgen.brick({seed = 7})"
                   " local c = quarlo.texgen.brick({seed = 8})"
                   " local m1, m2 = quarlo.texgen.metal({seed = 3}), quarlo.texgen.metal({seed = 4})"
                   " return a.albedo == b.albedo, a.material == b.material, a.albedo == c.albedo,"
                   "   a.height:get(20, 70).r == c.height:get(20, 70).r, m1.albedo == m2.albedo"),
            "ok: true, true, false, false, false");
}

TEST(Texgen, SurfacesTileWithoutASeam) {
  DrivenGame g(kTexgenGame);
  EXPECT_EQ(g.eval("local out = {}"
                   " for _, name in ipairs({'brick', 'tiles', 'metal', 'panel'}) do"
                   "   out[#out + 1] = tostring(quarlo.texgen[name]({seed = 5}).height:tileable())"
                   " end return table.concat(out, ' ')"),
            "ok: true true true true");
  // the second course is shifted by half a brick: its last brick crosses the right edge and goes on at
  // the left one up to the mortar at x = 32
  EXPECT_EQ(g.eval("local h = quarlo.texgen.brick({mortar_width = 4}).height"
                   " return h:get(0, 48).r > 0.5, h:get(127, 48).r > 0.5, h:get(33, 48).r < 0.5, h:get(0, 16).r < 0.5"),
            "ok: true, true, true, true");
}

TEST(Texgen, EightBlobViewsFillAGridWithTheNinthCellEmpty) {
  DrivenGame g(kTexgenGame);
  g.dispatch();  // the glyph atlas request of on_load goes out unwatched
  g.watch("renderer.create_texture");
  // Views of 16 pixels have cells of 16 x 24, so three by three of them make 48 x 72. The point
  // (8, 12) is the middle of the first cell, and the loops cover the ninth, x 32..47 and y 48..71.
  ASSERT_EQ(g.eval("r = quarlo.texgen.blob({views = 8, pixels = 16})"
                   " local w, h = r.height:width(), r.height:height()"
                   " local front, ninth = r.height:get(8, 12).a, 0.0"
                   " for y = 48, 71 do for x = 32, 47 do ninth = math.max(ninth, r.height:get(x, y).a) end end"
                   " return w, h, front, ninth"),
            "ok: 48, 72, 1.0, 0.0");
  g.frame();
  g.dispatch();
  ASSERT_EQ(g.seen.size(), 1u);
  auto albedo = decode_create_texture(g.seen[0]);
  ASSERT_TRUE(albedo);
  EXPECT_EQ(albedo->filter, TextureFilter::Trilinear);
  ASSERT_EQ(albedo->width, 48u);
  // the eighth view's arm reaches a pixel over the border (its figure is wider than its cell's half)
  uint8_t ninth = 0, seventh = 0;
  for (uint32_t y = 48; y < 72; ++y) {
    for (uint32_t x = 0; x < 48; ++x) {
      // Four bytes a pixel with alpha last: x = 34, y = 48 reads byte (34 + 48 * 48) * 4 + 3 =
      // 9355.
      uint8_t a = albedo->pixels[(x + y * 48) * 4 + 3];
      if (x < 16) seventh = std::max(seventh, a);
      if (x >= 34) ninth = std::max(ninth, a);
    }
  }
  EXPECT_EQ(ninth, 0);
  // Something must be drawn in the bottom row, or the empty ninth cell would prove nothing.
  EXPECT_GT(seventh, 0);
}

}  // namespace
}  // namespace quarlo::script
