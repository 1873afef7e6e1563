// The 2D frame on real pixels: the renderer's update hook draws the frame record into the offscreen
// surface texture, which is then read back. Sprites (clear, blending, textures, clips, rotation,
// camera) and UI rectangles and shadows, the last checked against the shader twins with a tolerance.
#include <gtest/gtest.h>

#include <cmath>

#include "frame_rig.h"
#include "quarlo/core/texture_codec.h"
#include "ui_shape.h"

namespace quarlo::renderer {
namespace {

using testing::FrameRig;
using testing::push_rect;
using testing::Rgba8;

constexpr Rgba8 kWhite = {255, 255, 255, 255};

TEST(FramePixels, ClearOnlyShowsTheClearColourUnconverted) {
  FrameRig r(8, 6);
  r.frame.set_clear_color({0.2f, 0.4f, 0.6f, 1.0f});
  r.draw();
  std::vector<uint8_t> px = r.pixels();
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(r.at(px, x, y), (Rgba8{51, 102, 153, 255})) << x << "," << y;
  EXPECT_EQ(r.state().gpu->quad_capacity, 1024u) << "a frame without sprites grows nothing";
}

TEST(FramePixels, BlendingAndTextures) {
  struct Case {
    const char* name;
    render::Rgba clear;
    std::function<void(FrameRig&)> fill;
    Rgba8 want;  // the pixel at (4, 4)
  } cases[] = {
      {"alpha blending over the clear colour", {0, 0, 1, 1},
       [](FrameRig& r) { push_rect(r.frame, 0, 0, 8, 8, {255, 0, 0, 128}); }, {128, 0, 127, 255}},
      {"additive keeps the target's alpha", {0, 0, 0, 0.5f},
       [](FrameRig& r) { push_rect(r.frame, 0, 0, 8, 8, {255, 0, 0, 255}, 1); }, {255, 0, 0, 128}},
      {"a stale texture draws white, tinted", {0, 0, 0, 1},
       [](FrameRig& r) {
         render::SpriteParams p;
         p.tint = {255, 128, 0, 255};
         p.transformed = 1;
         r.frame.push_sprite(5, 3, 0, 0, 8, 8, p);
       },
       {255, 128, 0, 255}},
      {"a texture created in this frame is drawn in it", {0, 0, 0, 1},
       [](FrameRig& r) {
         std::vector<uint8_t> px = {10, 200, 30, 255}, payload;
         encode_create_texture(1, 1, 1, px, TextureFilter::Nearest, false, payload);
         r.bus->publish("renderer.create_texture", payload);
         render::SpriteParams p;
         p.transformed = 1;
         r.frame.push_sprite(0, 1, 0, 0, 8, 8, p);  // the first texture's handle
       },
       {10, 200, 30, 255}},
      {"later commands draw over earlier ones", {0, 0, 0, 1},
       [](FrameRig& r) {
         push_rect(r.frame, 0, 0, 8, 8, {0, 255, 0, 255});
         push_rect(r.frame, 2, 2, 4, 4, {0, 0, 255, 255});
       },
       {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRig r(8, 8);
    r.frame.set_clear_color(c.clear);
    c.fill(r);
    r.draw();
    Rgba8 got = r.at(r.pixels(), 4, 4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1) << "channel " << i;
  }
}

TEST(FramePixels, BatchesUnderClips) {
  struct Case {
    const char* name;
    render::ClipRect clip;
    std::vector<std::pair<uint32_t, uint32_t>> lit, dark;  // pixels inside and outside the clip
  } cases[] = {
      {"inside", {2, 3, 4, 2}, {{2, 3}, {5, 4}}, {{1, 3}, {6, 3}, {2, 2}, {2, 5}}},
      {"partly outside is cut at the edges", {-2, -2, 4, 4}, {{0, 0}, {1, 1}}, {{2, 0}, {0, 2}}},
      {"wholly outside hides the batch", {20, 0, 4, 4}, {}, {{7, 0}, {7, 6}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRig r(8, 8);
    r.frame.set_clear_color({0, 0, 0, 1});
    push_rect(r.frame, 0, 7, 8, 1, {255, 0, 0, 255});  // unclipped: row 7 red in every case
    r.frame.push_clip(c.clip);
    push_rect(r.frame, 0, 0, 8, 7, kWhite);
    r.draw();
    std::vector<uint8_t> px = r.pixels();
    for (auto [x, y] : c.lit) EXPECT_EQ(r.at(px, x, y), kWhite) << x << "," << y;
    for (auto [x, y] : c.dark) EXPECT_EQ(r.at(px, x, y), (Rgba8{0, 0, 0, 255})) << x << "," << y;
    EXPECT_EQ(r.at(px, 3, 7), (Rgba8{255, 0, 0, 255}));
  }
}

TEST(FramePixels, RotationCameraAndRowZeroAtTheTop) {
  FrameRig r(16, 16);
  r.frame.set_clear_color({0, 0, 0, 1});
  // A 8 x 2 bar at the top, turned a quarter about its centre: a 2 x 8 bar at x 6..8, y -3..5.
  render::SpriteParams p;
  p.transformed = 1;
  p.rotation = 3.14159265f / 2;
  p.tint = {0, 255, 0, 255};
  r.frame.push_sprite(0, 0, 3, 0, 8, 2, p);
  // World (100, 100) at the centre with zoom 2: a 1 x 1 world square at (101, 101) covers 10..12.
  r.frame.set_camera2d({100, 100, 2, 0});
  render::SpriteParams w;
  w.tint = {255, 0, 0, 255};
  r.frame.push_sprite(0, 0, 101, 101, 1, 1, w);
  r.draw();
  std::vector<uint8_t> px = r.pixels();
  EXPECT_EQ(r.at(px, 7, 1), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(r.at(px, 7, 4), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(r.at(px, 3, 0), (Rgba8{0, 0, 0, 255})) << "the unturned bar's end is empty";
  EXPECT_EQ(r.at(px, 7, 6), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(r.at(px, 10, 10), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(r.at(px, 11, 11), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(r.at(px, 12, 12), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(r.at(px, 9, 9), (Rgba8{0, 0, 0, 255}));
}

// A UI rectangle's pixels over a black target, colours straight.
std::vector<uint8_t> draw_quad(FrameRig& r, const render::UiQuadCmd& q) {
  r.frame.set_clear_color({0, 0, 0, 1});
  r.frame.push_ui_quad({&q, 1});
  r.draw();
  return r.pixels();
}

TEST(FramePixels, UiRectangles) {
  {
    SCOPED_TRACE("radius 8 on a 10 x 10 square is a circle of radius 5");
    FrameRig r(12, 12);
    render::UiQuadCmd q;
    q.bounds = {1, 1, 10, 10};
    q.background = {1, 1, 1, 1};
    q.corner_radii = {8, 8, 8, 8};
    std::vector<uint8_t> px = draw_quad(r, q);
    EXPECT_EQ(r.at(px, 6, 6), kWhite);
    EXPECT_GE(r.at(px, 1, 6)[0], 240) << "the middle of a side is inside";
    EXPECT_EQ(r.at(px, 1, 1), (Rgba8{0, 0, 0, 255})) << "a corner pixel is outside";
    EXPECT_EQ(r.at(px, 10, 10), (Rgba8{0, 0, 0, 255}));
  }
  {
    SCOPED_TRACE("a 2-pixel border around the fill");
    FrameRig r(12, 12);
    render::UiQuadCmd q;
    q.bounds = {1, 1, 10, 10};
    q.background = {0, 0, 1, 1};
    q.border_color = {1, 0, 0, 1};
    q.border_widths = {2, 2, 2, 2};
    std::vector<uint8_t> px = draw_quad(r, q);
    EXPECT_EQ(r.at(px, 1, 5), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(r.at(px, 2, 5), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(r.at(px, 3, 5), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(r.at(px, 10, 5), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(r.at(px, 5, 8), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(r.at(px, 5, 9), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(r.at(px, 5, 10), (Rgba8{255, 0, 0, 255}));
  }
  {
    SCOPED_TRACE("opaque red to transparent blue fades through transparent red");
    FrameRig r(32, 4);
    render::UiQuadCmd q;
    q.bounds = {0, 0, 32, 4};
    q.gradient.kind = static_cast<uint8_t>(render::GradientKind::Linear);
    q.gradient.angle = 3.14159265f / 2;  // colour0 on the left, colour1 on the right
    q.gradient.color0 = {1, 0, 0, 1};
    q.gradient.color1 = {0, 0, 1, 0};
    std::vector<uint8_t> px = draw_quad(r, q);
    UiQuadInstance inst = UiQuadInstance::from_cmd(q, {});
    for (uint32_t x : {1u, 8u, 16u, 24u}) {
      Vec4 want = gradient_color(inst, {x + 0.5f, 2.5f});
      Rgba8 got = r.at(px, x, 2);
      EXPECT_NEAR(got[0], want[0] * want[3] * 255, 2) << "x " << x;
      EXPECT_LE(got[2], 1) << "no blue where the blue stop is transparent, x " << x;
    }
  }
}

TEST(FramePixels, UiShadowsMatchTheClosedForm) {
  for (float sigma : {0.0f, 10.0f}) {
    SCOPED_TRACE(sigma);
    FrameRig r(80, 80);
    r.frame.set_clear_color({0, 0, 0, 1});
    render::UiShadowCmd s;
    s.bounds = {30, 30, 20, 20};
    s.color = {1, 1, 1, 1};
    s.corner_radii = {4, 4, 4, 4};
    s.sigma = sigma;
    r.frame.push_ui_shadow({&s, 1});
    r.draw();
    std::vector<uint8_t> px = r.pixels();
    UiShadowInstance inst = UiShadowInstance::from_cmd(s, {});
    for (uint32_t x : {1u, 21u, 25u, 29u, 30u, 31u, 40u, 52u, 60u, 78u}) {
      float want = x >= 30 - 3 * sigma && x < 50 + 3 * sigma ? shadow_alpha(inst, {x + 0.5f, 40.5f}) : 0.0f;
      EXPECT_NEAR(r.at(px, x, 40)[0], want * 255, 3) << "x " << x;
    }
    if (sigma > 0) {
      EXPECT_GT(r.at(px, 25, 40)[0], 10) << "the blur reaches beyond the shape";
      EXPECT_LT(r.at(px, 40, 40)[0], 255);
    } else {
      EXPECT_EQ(r.at(px, 29, 40)[0], 0);
      EXPECT_EQ(r.at(px, 30, 40)[0], 255);
    }
  }
}

TEST(FramePixels, GrownBuffersStillDrawEveryItem) {
  FrameRig r(64, 64);
  r.frame.set_clear_color({0, 0, 0, 1});
  std::vector<render::UiShadowCmd> shadows(65);
  std::vector<render::UiQuadCmd> rects(257);
  for (size_t i = 0; i < shadows.size(); ++i) shadows[i].bounds = {static_cast<float>(i % 8), 0, 1, 1};
  shadows.back().bounds = {10, 10, 2, 2};
  shadows.back().color = {1, 0, 0, 1};
  for (size_t i = 0; i < rects.size(); ++i) rects[i].bounds = {static_cast<float>(i % 8), 2, 1, 1};
  rects.back().bounds = {20, 20, 2, 2};
  rects.back().background = {0, 1, 0, 1};
  r.frame.push_ui_shadow(shadows);
  r.frame.push_ui_quad(rects);
  for (int i = 0; i < 1025; ++i) push_rect(r.frame, 40, 40, 2, 2, i == 1024 ? Rgba8{0, 0, 255, 255} : kWhite);
  r.draw();
  EXPECT_EQ(r.state().gpu->ui_shadows.capacity, 128u);
  EXPECT_EQ(r.state().gpu->ui_quads.capacity, 512u);
  EXPECT_EQ(r.state().gpu->quad_capacity, 2048u);
  std::vector<uint8_t> px = r.pixels();
  EXPECT_EQ(r.at(px, 10, 10), (Rgba8{255, 0, 0, 255})) << "the 65th shadow";
  EXPECT_EQ(r.at(px, 20, 20), (Rgba8{0, 255, 0, 255})) << "the 257th rectangle";
  EXPECT_EQ(r.at(px, 40, 40), (Rgba8{0, 0, 255, 255})) << "the 1025th sprite";
}

TEST(FramePixels, ALongBatchDrawsEverySpriteOnce) {
  // One batch of 1,000 half-transparent sprites, one per pixel: the batch is drawn in several pieces,
  // and a sprite left out stays black while one drawn twice comes out brighter.
  FrameRig r(40, 25);
  r.frame.set_clear_color({0, 0, 0, 1});
  for (int i = 0; i < 1000; ++i)
    push_rect(r.frame, static_cast<float>(i % 40), static_cast<float>(i / 40), 1, 1, Rgba8{255, 255, 255, 128});
  r.draw();
  std::vector<uint8_t> px = r.pixels();
  int wrong = 0;
  for (uint32_t y = 0; y < 25; ++y)
    for (uint32_t x = 0; x < 40; ++x) wrong += std::abs(r.at(px, x, y)[0] - 128) > 1;
  EXPECT_EQ(wrong, 0) << "pixels not covered exactly once; (0, 0) " << int(r.at(px, 0, 0)[0]) << ", (39, 24) "
                      << int(r.at(px, 39, 24)[0]);
}

TEST(FramePixels, SpritesAndUiItemsKeepTheirOrderAcrossKinds) {
  FrameRig r(8, 8);
  r.frame.set_clear_color({0, 0, 0, 1});
  render::UiQuadCmd q;
  q.bounds = {0, 0, 8, 8};
  q.background = {0, 0, 1, 1};
  push_rect(r.frame, 0, 0, 8, 8, {255, 0, 0, 255});
  r.frame.push_ui_quad({&q, 1});
  push_rect(r.frame, 0, 0, 4, 8, {0, 255, 0, 255});
  r.draw();
  std::vector<uint8_t> px = r.pixels();
  EXPECT_EQ(r.at(px, 1, 1), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(r.at(px, 6, 1), (Rgba8{0, 0, 255, 255}));
}

}  // namespace
}  // namespace quarlo::renderer
