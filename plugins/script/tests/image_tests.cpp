// quarlo.image through a Lua game: the argument texts, deferred painting with its content hash, blits
// that snapshot their source, textures made from images, and the test-mode paint cache.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <fmt/format.h>

#include "driven_game.h"
#include "ns/image/image.h"
#include "quarlo/core/texture_codec.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

const char* kImageGame = "quarlo = require('quarlo')\nreturn {}\n";

ImageRecipe* global_image(DrivenGame& g, const char* name) {
  lua_getglobal(g.lua(), name);
  ImageRecipe* r = value_image(g.lua(), -1);
  lua_pop(g.lua(), 1);
  EXPECT_NE(r, nullptr) << name;
  return r;
}

TEST(Image, ArgumentTexts) {
  DrivenGame g(kImageGame);
  ASSERT_EQ(g.eval("img = quarlo.image.new(8, 8) other = quarlo.image.new(2, 2)"), "ok:");
  const struct {
    const char* code;
    const char* want;  // after "error: main.tl:1: "
  } cases[] = {
      {"quarlo.image.new(0, 8)", "quarlo.image.new: argument 1 (w) expected 1..4096, got 0"},
      {"quarlo.image.new(8, 4097)", "quarlo.image.new: argument 2 (h) expected 1..4096, got 4097"},
      {"quarlo.image.new(1.5, 8)", "quarlo.image.new: argument 1 (w) expected integer, got number"},
      {"quarlo.image.new(8, 8, 5)", "quarlo.image.new: argument 3 (fill) expected Color, got number"},
      {"img:get(8, 0)", "quarlo.Image:get: argument 1 (x) expected 0..7, got 8"},
      {"img:set(0, -1, {r = 1, g = 1, b = 1})", "quarlo.Image:set: argument 2 (y) expected 0..7, got -1"},
      {"img:set(0, 0, {r = 1, g = 1})", "quarlo.Image:set: argument 3 (c) field b expected number, got nil"},
      {"img:circle(1, 2, 'r', {r = 1, g = 1, b = 1})", "quarlo.Image:circle: argument 3 (r) expected number, got string"},
      {"img:rect(0, 0, 1, 1, {r = 1, g = 1, b = 1}, {soft = -1})",
       "quarlo.Image:rect: argument 6 (opts) field soft expected a number >= 0, got -1"},
      {"img:rect(0, 0, 1, 1, {r = 1, g = 1, b = 1}, {atop = 1})",
       "quarlo.Image:rect: argument 6 (opts) field atop expected boolean, got number"},
      {"img:ellipse(0, 0, 1, 1, {r = 1, g = 1, b = 1}, {rotation = 'x'})",
       "quarlo.Image:ellipse: argument 6 (opts) field rotation expected number, got string"},
      {"img:sphere(4, 4, 3, {r = 1, g = 1, b = 1}, {light = {x = 0, y = 0, z = 0}})",
       "quarlo.Image:sphere: argument 5 (opts) field light expected a direction {x, y, z?}, not all 0, got {0, 0, 0}"},
      {"img:sphere(4, 4, 3, {r = 1, g = 1, b = 1}, {light = {x = 1}})",
       "quarlo.Image:sphere: argument 5 (opts) field light expected a direction {x, y, z?}, not all 0, got {1, NaN, 0.7}"},
      {"img:sphere(4, 4, 3, {r = 1, g = 1, b = 1}, {light = {x = 1, y = 'up'}})",
       "quarlo.Image:sphere: argument 5 (opts) field light.y expected number, got string"},
      {"img:sphere(4, 4, 3, {r = 1, g = 1, b = 1}, {light = 3})",
       "quarlo.Image:sphere: argument 5 (opts) field light expected table, got number"},
      {"img:sphere(4, 4, 3, {r = 1, g = 1, b = 1}, {ambient = 1.5})",
       "quarlo.Image:sphere: argument 5 (opts) field ambient expected 0..1, got 1.5"},
      {"img:sphere(4, 4, 3, {r = 1, g = 1, b = 1}, {specular = 0/0})",
       "quarlo.Image:sphere: argument 5 (opts) field specular expected a number >= 0, got NaN"},
      {"img:noise(0, 1, 1, {r = 1, g = 1, b = 1})", "quarlo.Image:noise: argument 1 (scale) expected a number > 0, got 0"},
      {"img:noise(-1, 1, 1, {r = 1, g = 1, b = 1})", "quarlo.Image:noise: argument 1 (scale) expected a number > 0, got -1"},
      {"img:noise(math.huge, 1, 1, {r = 1, g = 1, b = 1})",
       "quarlo.Image:noise: argument 1 (scale) expected a number > 0, got inf"},
      {"img:noise(4, 1.5, 1, {r = 1, g = 1, b = 1})", "quarlo.Image:noise: argument 2 (seed) expected integer, got number"},
      {"img:noise(4, 1, 1, {r = 1, g = 1, b = 1}, {octaves = 0})",
       "quarlo.Image:noise: argument 5 (opts) field octaves expected an integer 1..8, got 0"},
      {"img:noise(4, 1, 1, {r = 1, g = 1, b = 1}, {octaves = 9})",
       "quarlo.Image:noise: argument 5 (opts) field octaves expected an integer 1..8, got 9"},
      {"img:noise(4, 1, 1, {r = 1, g = 1, b = 1}, {octaves = 2.5})",
       "quarlo.Image:noise: argument 5 (opts) field octaves expected an integer 1..8, got 2.5"},
      {"img:noise(4, 1, 1, {r = 1, g = 1, b = 1}, {warp = -1})",
       "quarlo.Image:noise: argument 5 (opts) field warp expected a number >= 0, got -1"},
      {"img:noise(4, 1, 1, {r = 1, g = 1, b = 1}, {stretch = 0})",
       "quarlo.Image:noise: argument 5 (opts) field stretch expected a number > 0, got 0"},
      {"img:noise(4, 1, 1, {r = 1, g = 1, b = 1}, {tile = 'yes'})",
       "quarlo.Image:noise: argument 5 (opts) field tile expected boolean, got string"},
      {"img:blit(img, 0, 0)", "quarlo.Image:blit: argument 1 (src) expected another Image, got the image itself"},
      {"img:blit(quarlo.assets.white, 0, 0)", "quarlo.Image:blit: argument 1 (src) expected Image, got userdata"},
      {"img:tileable(-1)", "quarlo.Image:tileable: argument 1 (tolerance) expected a number >= 0, got -1"},
      {"img:to_texture({filter = 'Linear'})",
       "quarlo.Image:to_texture: argument 1 (opts) field filter expected \"nearest\", \"linear\" or \"trilinear\", got \"Linear\""},
      {"local width = other.width return width(5)",
       "quarlo.Image:width: argument 1 (self) expected Image, got number"},
  };
  for (const auto& c : cases) EXPECT_EQ(g.eval(c.code), std::string("error: main.tl:1: ") + c.want) << c.code;
  EXPECT_EQ(global_image(g, "img")->pending(), 0u);  // a failed call records nothing

  const struct {
    const char* code;
    const char* want;
  } results[] = {
      {"return tostring(quarlo.image.new(64, 32)), quarlo.image.new(4096, 1):width(), quarlo.image.new(1, 4096):height()",
       "ok: Image(64x32), 4096, 4096"},
      {"local p = img:get(7, 7) return p.r, p.g, p.b, p.a", "ok: 0.0, 0.0, 0.0, 0.0"},
      {"img:set(1, 0, {r = 1, g = 0, b = 0, a = 0.5}) local p = img:get(1, 0) return p.r, p.g, p.b, p.a",
       "ok: 1.0, 0.0, 0.0, 0.5"},
      {"img:set(2, 0, {r = 2, g = -1, b = 0.25}) local p = img:get(2, 0) return p.r, p.g, p.b, p.a",
       "ok: 1.0, 0.0, 0.25, 1.0"},
      {"img:sphere(4, 4, 3, {r = 1, g = 1, b = 1}, {light = {x = 0, y = 0}, specular = 2, atop = true})"
       " img:noise(4, 1, 1, {r = 1, g = 1, b = 1}, {threshold = 0.5, tile = true})"
       " img:gradient_radial(4, 4, 4, {r = 1, g = 1, b = 1}, {r = 0, g = 0, b = 0, a = 0}, {soft = 2, atop = true})"
       " img:arc(4, 4, 3, 4, 1, 1, {r = 1, g = 1, b = 1}, {atop = true}) return img:get(4, 4).a",
       "ok: 0.0"},  // every one of them atop or over transparent pixels: still invisible
      {"local r = quarlo.image.new(4, 1) for x = 0, 3 do r:set(x, 0, {r = x / 3, g = 0, b = 0}) end"
       " return r:tileable(), r:tileable(0.7)",
       "ok: false, true"},
  };
  for (const auto& c : results) EXPECT_EQ(g.eval(c.code), c.want) << c.code;
}

TEST(Image, PaintingIsDeferredAndHashedByItsRecipe) {
  DrivenGame g(kImageGame);
  g.dispatch();  // the glyph atlas request of on_load goes out unwatched
  g.watch("renderer.create_texture");
  ASSERT_EQ(g.eval("function make(fill) local i = quarlo.image.new(16, 16, fill)"
                   " i:circle(8, 8, 5, {r = 1, g = 0.5, b = 0}) i:line(0, 0, 15, 15, 2, {r = 0, g = 0, b = 1}) return i end"
                   " a = make() b = make() c = make({r = 0, g = 0, b = 0, a = 0.5}) d = make() d:fill({r = 1, g = 1, b = 1})"
                   " arc1 = quarlo.image.new(16, 16) arc1:arc(8, 8, 5, 3, 1, 2, {r = 1, g = 1, b = 1})"
                   " arc2 = quarlo.image.new(16, 16) arc2:arc(8, 8, 5, 1, 3, 2, {r = 1, g = 1, b = 1})"),
            "ok:");
  ImageRecipe *a = global_image(g, "a"), *b = global_image(g, "b");
  EXPECT_EQ(a->source_hash(), b->source_hash());
  EXPECT_NE(a->source_hash(), global_image(g, "c")->source_hash());
  EXPECT_NE(a->source_hash(), global_image(g, "d")->source_hash());
  EXPECT_EQ(global_image(g, "arc1")->source_hash(), global_image(g, "arc2")->source_hash());  // angles ordered
  EXPECT_EQ(a->pending(), 2u);
  EXPECT_EQ(g.eval("return a:get(11, 6).r"), "ok: 1.0");
  EXPECT_EQ(a->pending(), 0u);
  uint64_t hash = a->source_hash();
  EXPECT_EQ(g.eval("return a:get(11, 6).g"), "ok: 0.5");
  EXPECT_EQ(a->source_hash(), hash);  // painting never changes the hash

  EXPECT_EQ(g.eval("ta = a:to_texture() tb = b:to_texture() tl = a:to_texture({filter = 'linear'})"
                   " return ta == tb, ta == tl, tostring(ta), tostring(tl)"),
            "ok: true, false, Texture(1), Texture(2)");
  g.frame();
  g.dispatch();
  ASSERT_EQ(g.seen.size(), 2u);
  auto first = decode_create_texture(g.seen[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 16u);
  EXPECT_FALSE(first->linear);
  ASSERT_EQ(first->pixels.size(), 16u * 16 * 4);
  const uint8_t* centre = &first->pixels[(11 + 6 * 16) * 4];
  EXPECT_EQ((std::array<uint8_t, 4>{centre[0], centre[1], centre[2], centre[3]}), (std::array<uint8_t, 4>{255, 128, 0, 255}));
}

TEST(Image, BlitsSnapshotTheirSource) {
  DrivenGame g(kImageGame);
  EXPECT_EQ(g.eval("src = quarlo.image.new(4, 4, {r = 1, g = 0, b = 0}) dst = quarlo.image.new(8, 8)"
                   " dst:blit(src, 2.5, -1.5) src:fill({r = 0, g = 1, b = 0})"
                   " local p, q, r = dst:get(3, 0), dst:get(2, 3), src:get(0, 0)"
                   " return p.r, p.g, q.a, r.g"),
            "ok: 1.0, 0.0, 0.0, 1.0");
  EXPECT_EQ(g.eval("local p = dst:get(6, 1) return p.r, p.a"), "ok: 1.0, 1.0");
  EXPECT_EQ(g.eval("return dst:get(7, 0).a, dst:get(2, 1).a"), "ok: 0.0, 0.0");
}

TEST(Image, TestModeCachesPaintedRecipesOutsideItNothing) {
  for (bool test_mode : {true, false}) {
    SCOPED_TRACE(test_mode);
    DrivenGame g(kImageGame);
    if (test_mode) g.state().test = std::make_shared<TestState>();
    image_paint_cache() = ImagePaintCache{};
    ASSERT_EQ(g.eval("function make(s) local i = quarlo.image.new(8, 8) i:circle(4, 4, 3, {r = 1, g = 1, b = 1})"
                     " i:noise(2, s, 1, {r = 0, g = 0, b = 1}) return i end"
                     " a = make(1) a:to_texture() b = make(1) tb = b:to_texture()"
                     " s1 = make(2) s2 = make(2) dst = quarlo.image.new(8, 8) dst:blit(s1, 0, 0) local p = s2:get(1, 1)"),
              "ok:");
    ImageRecipe *b = global_image(g, "b"), *s1 = global_image(g, "s1"), *s2 = global_image(g, "s2");
    // b's bytes came from the cache, so its own operations never ran
    EXPECT_EQ(b->pending(), test_mode ? 2u : 0u);
    EXPECT_EQ(s1->painted_pixels(false) == s2->painted_pixels(false), test_mode);
    EXPECT_EQ(image_paint_cache().rgba8.size(), test_mode ? 1u : 0u);
    EXPECT_EQ(image_paint_cache().canvases.size(), test_mode ? 1u : 0u);
    // a shared canvas is copied before it is painted again: the cached one stays as it was
    ASSERT_EQ(g.eval("s2:fill({r = 0, g = 1, b = 0}) return s2:get(0, 0).g, s1:get(0, 0).g"), "ok: 1.0, 0.0");
  }
  image_paint_cache() = ImagePaintCache{};
}

TEST(ImagePaintCache, AnInsertPastTheBudgetEmptiesTheCacheFirst) {
  ImagePaintCache cache;
  auto big = std::make_shared<const std::vector<uint8_t>>(kPaintCacheBudget / 16);
  for (uint64_t k = 0; k < 16; ++k) cache_put(cache, k, big);
  cache_put(cache, 3, std::make_shared<const std::vector<uint8_t>>(1));  // present already: nothing
  EXPECT_EQ(cache.bytes, kPaintCacheBudget);
  EXPECT_EQ(cache.rgba8.size(), 16u);
  cache_put(cache, 99, std::make_shared<Canvas>(2, 2, Pixel{0, 0, 0, 0}));
  EXPECT_EQ(cache.rgba8.size(), 0u);
  EXPECT_EQ(cache.canvases.size(), 1u);
  EXPECT_EQ(cache.bytes, 64u);
}

}  // namespace
}  // namespace quarlo::script
