// The frame drawing's pure parts: sprite corners, the frame's geometry against its order, scissors, quad capacity, UI instances under the
// frame view, the shader twins, tight read-back rows and the screenshot request's path.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

#include "capture.h"
#include "frame_draw.h"
#include "screenshot.h"
#include "ui_shape.h"

namespace quarlo::renderer {
namespace {

// Tests the renderer's CPU-side frame functions without a GPU device. Most tests compare
// hand-worked values with one function's results, using expect_near and view as helpers. The frame
// geometry test instead builds random frames and compares build_frame_geometry with
// reference_geometry, which sorts, batches and expands in separate plain steps. That comparison is
// made on raw bytes, so the two must do the same float arithmetic in the same order, not just
// agree closely.
void expect_near(math::Vec2 got, math::Vec2 want) {
  EXPECT_NEAR(got.x, want.x, 1e-4f);
  EXPECT_NEAR(got.y, want.y, 1e-4f);
}

render::FrameView view(float scale, float ox, float oy) {
  render::FrameView v;
  // A view that is not enabled acts as the identity, so the flag must be set for the scale and
  // offsets to count.
  v.scale = scale, v.offset_x = ox, v.offset_y = oy, v.enabled = 1;
  return v;
}

TEST(SpriteCorners, Table) {
  struct Case {
    const char* name;
    render::SpriteCmd cmd;
    render::Camera2D camera;
    render::FrameView view;
    std::array<math::Vec2, 4> want;
  };
  render::SpriteCmd plain;
  plain.dest = {10, 20, 4, 2};
  plain.transformed = 1;
  render::SpriteCmd turned = plain;
  // Corner (10, 20) lies at (-2, -1) from the centre; the quarter turn takes it to (1, -2), which
  // is (13, 19).
  turned.rotation = 3.14159265f / 2;  // about the centre (12, 21): clockwise on screen, y down
  render::SpriteCmd world = plain;
  world.transformed = 0;
  // In the world case the camera's (10, 20) lands on the middle of the 100 x 100 target, (50, 50),
  // and zoom 2 takes the 4 x 2 sprite's far corner to (58, 54). In the view case (10, 20) becomes
  // 10 * 2 + 1 and 20 * 2 + 3, so (21, 43).
  Case cases[] = {
      {"mapped, no view", plain, {}, {}, {{{10, 20}, {14, 20}, {14, 22}, {10, 22}}}},
      {"pi/2 about the centre turns clockwise", turned, {}, {}, {{{13, 19}, {13, 23}, {11, 23}, {11, 19}}}},
      {"mapped commands skip the camera", plain, {100, 100, 2, 0}, {}, {{{10, 20}, {14, 20}, {14, 22}, {10, 22}}}},
      {"world commands go through the camera", world, {10, 20, 2, 0}, {},
       {{{50, 50}, {58, 50}, {58, 54}, {50, 54}}}},
      {"the frame view applies whatever the flag", plain, {}, view(2, 1, 3),
       {{{21, 43}, {29, 43}, {29, 47}, {21, 47}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<math::Vec2, 4> got = sprite_corners(c.cmd, c.camera, c.view, {100, 100});
    for (int i = 0; i < 4; ++i) expect_near(got[i], c.want[i]);
  }
}

// The frame's geometry as the order's definition gives it: order_draws, batch_draws, then per entry its
// instance or the corners turned about the pivot, through Camera2D::world_to_screen and the view.
FrameGeometry reference_geometry(const render::RenderFrame& f, math::Vec2 target) {
  FrameGeometry g;
  std::vector<render::DrawRef> ordered = render::order_draws(f);
  for (const render::DrawRun& run : render::batch_draws(f, ordered)) {
    render::DrawKind kind = run.state.kind;
    // The start of the run within its own kind's array. Sprites are counted in quads of four
    // vertices, so with 8 vertices already written the next sprite run starts at 2.
    size_t first = kind == render::DrawKind::UiShadow ? g.ui_shadows.size()
                   : kind == render::DrawKind::UiQuad ? g.ui_quads.size()
                                                      : g.vertices.size() / 4;
    bool tinted = false;
    for (uint32_t i = run.start; i < run.end; ++i) {
      const render::DrawRef& r = ordered[i];
      if (r.kind == render::DrawKind::UiShadow) g.ui_shadows.push_back(UiShadowInstance::from_cmd(f.ui_shadows[r.index], f.view));
      if (r.kind == render::DrawKind::UiQuad) g.ui_quads.push_back(UiQuadInstance::from_cmd(f.ui_quads[r.index], f.view));
      if (r.kind != render::DrawKind::Sprite) continue;
      const render::SpriteCmd& c = f.sprites[r.index];
      // One sprite that is not opaque white marks the whole batch as tinted; UI batches stay
      // false.
      tinted |= c.tint != render::opaque_white8;
      const render::RectF& d = c.dest;
      // The pivot is a fraction of the rectangle: (0.5, 0.5) of {10, 20, 4, 2} is (12, 21).
      math::Vec2 pivot{d.x + c.pivot.x * d.w, d.y + c.pivot.y * d.h};
      math::Vec2 corners[4] = {{d.x, d.y}, {d.x + d.w, d.y}, {d.x + d.w, d.y + d.h}, {d.x, d.y + d.h}};
      // The same order as the corners, clockwise on screen from the top left, so that each uv
      // stays with its corner.
      float uv[4][2] = {{c.uv_origin.x, c.uv_origin.y},
                        {c.uv_origin.x + c.uv_size.x, c.uv_origin.y},
                        {c.uv_origin.x + c.uv_size.x, c.uv_origin.y + c.uv_size.y},
                        {c.uv_origin.x, c.uv_origin.y + c.uv_size.y}};
      float cs = std::cos(c.rotation), sn = std::sin(c.rotation);
      for (int k = 0; k < 4; ++k) {
        float dx = corners[k].x - pivot.x, dy = corners[k].y - pivot.y;
        // The turn comes before the camera and the view, in the sprite's own space. Regrouping
        // these sums may change the last bit and break the byte comparison.
        math::Vec2 p{pivot.x + dx * cs - dy * sn, pivot.y + dx * sn + dy * cs};
        if (c.transformed == 0) p = f.camera.world_to_screen(p, target);
        if (f.view.enabled) p = {p.x * f.view.scale + f.view.offset_x, p.y * f.view.scale + f.view.offset_y};
        g.vertices.push_back({p.x, p.y, uv[k][0], uv[k][1], c.tint});
      }
    }
    // The count is in entries, so for sprites it is quads and not vertices.
    g.batches.push_back({clip_scissor(f, run.state.clip), static_cast<uint32_t>(first), run.end - run.start,
                         run.state.texture, run.state.additive, tinted, kind});
  }
  return g;
}

// Raw bytes make the comparison exact: 0 and -0 differ, and equal NaN patterns match. T must have
// no padding, whose bytes would otherwise be compared too.
template <class T>
std::vector<uint8_t> bytes_of(const std::vector<T>& v) {
  const auto* p = reinterpret_cast<const uint8_t*>(v.data());
  return {p, p + v.size() * sizeof(T)};
}

// build_frame_geometry walks the frame once, in push order when it never goes down a layer and in the
// sorted order otherwise; on both paths its batches, vertices (to the bit) and instances are those of
// the reference. Frames: one batch of one texture (the fast path), camera-mapped turned sprites under a
// view, mixed kinds, textures, blends and clips over layers pushed bottom up (still the fast path),
// then over layers out of push order and with hand-set numbers (the sort).
TEST(FrameGeometry, OnePassMatchesTheOrderAndBatchesOnBothPaths) {
  // The fixed seed repeats the same frames on each run of a build. The standard distributions may
  // differ between libraries, so a failing round need not be the same frame on another platform.
  std::mt19937 rng(3);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  // Indexed by a sprite batch's tinted flag, to prove at the end that the random frames produced
  // both sorts.
  bool tinted_seen[2] = {false, false};
  for (int mode = 0; mode < 5; ++mode) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " round " << round);
      render::RenderFrame f;
      f.camera = {uniform(-50, 50), uniform(-50, 50), uniform(0.5f, 3), mode == 1 ? uniform(-3, 3) : 0.0f};
      if (mode == 1) f.view = view(uniform(0.5f, 2), uniform(-9, 9), uniform(-9, 9));
      int n = std::uniform_int_distribution<int>(1, 120)(rng);
      int16_t layer = 0;
      for (int i = 0; i < n; ++i) {
        render::SpriteParams p;
        p.transformed = mode == 0 ? 1 : static_cast<uint8_t>(rng() % 2);
        // The condition is the whole of mode == 0 || rng() % 2, so mode 0 never turns a sprite and
        // the other modes turn about half of them.
        p.rotation = mode == 0 || rng() % 2 ? 0.0f : uniform(-7, 7);
        p.pivot = {uniform(0, 1), uniform(0, 1)};
        p.uv_origin = {uniform(0, 0.5f), uniform(0, 0.5f)};
        p.uv_size = {uniform(0, 0.5f), uniform(0, 0.5f)};
        // Mostly untinted, so that batches come both all white and with some tint.
        if (rng() % 8 == 0) p.tint = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        // The layer only rises here, so push order already is layer order, and one layer holds
        // about ten steps of the loop.
        if (mode == 2 && rng() % 10 == 0) layer = static_cast<int16_t>(layer + 1);
        // Layers 0 to 2 at random make the push order go down a layer in nearly every frame, which
        // forces the sort.
        if (mode >= 3) layer = static_cast<int16_t>(rng() % 3);
        p.layer = layer;
        uint32_t texture = 1;
        if (mode >= 2) {
          texture = static_cast<uint32_t>(rng() % 3);
          p.additive = static_cast<uint8_t>(rng() % 2);
          if (rng() % 12 == 0) f.push_clip({int32_t(rng() % 50), int32_t(rng() % 50), 30, 30});
          if (rng() % 12 == 0) f.clear_clip();
          // UI commands share the layer of the sprite pushed after them, so they split sprite runs
          // that would otherwise join.
          if (rng() % 5 == 0) {
            render::UiQuadCmd q;
            q.layer = layer;
            q.bounds = {uniform(0, 90), uniform(0, 90), 8, 8};
            f.push_ui_quad({&q, 1});
          }
          if (rng() % 9 == 0) {
            render::UiShadowCmd s;
            s.layer = layer;
            s.sigma = 2;
            f.push_ui_shadow({&s, 1});
          }
        }
        f.push_sprite(texture, 1, uniform(-20, 120), uniform(-20, 120), uniform(0, 30), uniform(0, 30), p);
      }
      // Numbers from 0 to 39 on up to 120 sprites produce repeats, certain above 40 sprites, so
      // the handling of equal numbers is compared as well. UI commands keep the numbers they were
      // pushed with.
      if (mode == 4)
        for (auto& c : f.sprites) c.seq = rng() % 40;
      FrameGeometry want = reference_geometry(f, {100, 80});
      // The seven vertices passed in stand for an earlier frame's storage; if any survived into
      // the result, the vertex comparison below would fail.
      FrameGeometry got = build_frame_geometry(f, {100, 80}, std::vector<SpriteVertex>(7));
      // This has to be an ASSERT, as the loop indexes got.batches by the size of want.batches.
      ASSERT_EQ(got.batches.size(), want.batches.size());
      for (size_t b = 0; b < want.batches.size(); ++b) {
        const DrawBatch &x = got.batches[b], &y = want.batches[b];
        EXPECT_EQ(std::tie(x.scissor, x.first, x.count, x.texture, x.additive, x.tinted, x.kind),
                  std::tie(y.scissor, y.first, y.count, y.texture, y.additive, y.tinted, y.kind)) << "batch " << b;
        if (y.kind == render::DrawKind::Sprite) tinted_seen[y.tinted] = true;
      }
      EXPECT_EQ(bytes_of(got.vertices), bytes_of(want.vertices));
      EXPECT_EQ(bytes_of(got.ui_quads), bytes_of(want.ui_quads));
      EXPECT_EQ(bytes_of(got.ui_shadows), bytes_of(want.ui_shadows));
    }
  }
  // Guards the test itself: if a change to the generator left only one sort of batch, the flag
  // would no longer be tested both ways.
  EXPECT_TRUE(tinted_seen[0] && tinted_seen[1]) << "sprite batches both untinted and tinted";
}

TEST(ClipScissor, Table) {
  render::RenderFrame f;
  // Clip numbers start at 1 in push order, and 0 means no clip. Clip 2 spans x from -10 to 20 and
  // y from 5 to 405, which the 100 x 50 target cuts to {0, 5, 20, 45}. Clip 1 under the view
  // starts at 2 * 2 + 10 and 3 * 2 + 1, so (14, 7), and its size doubles to 8 x 10.
  f.push_clip({2, 3, 4, 5});
  f.push_clip({-10, 5, 30, 400});
  f.push_clip({200, 0, 10, 10});
  struct Case {
    const char* name;
    uint16_t clip;
    render::FrameView view;
    std::optional<ScissorRect> want;  // in a 100 x 50 target
  } cases[] = {
      {"none is the whole target", 0, {}, ScissorRect{0, 0, 100, 50}},
      {"past the list is none", 9, {}, ScissorRect{0, 0, 100, 50}},
      {"inside", 1, {}, ScissorRect{2, 3, 4, 5}},
      {"partly outside is cut at the edges", 2, {}, ScissorRect{0, 5, 20, 45}},
      {"wholly outside hides", 3, {}, std::nullopt},
      {"under the view", 1, view(2, 10, 1), ScissorRect{14, 7, 8, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.view = c.view;
    EXPECT_EQ(target_scissor(clip_scissor(f, c.clip), 100, 50), c.want);
  }
  // As an argument nullopt means no clip, while as a result it means that nothing is visible.
  EXPECT_EQ(target_scissor(std::nullopt, 0, 0), (ScissorRect{0, 0, 1, 1})) << "an empty target still has a pixel";
}

TEST(QuadCapacity, DoublesFromTheStart) {
  struct Case {
    uint32_t needed, want;
  } cases[] = {{1, 1024}, {1024, 1024}, {1025, 2048}, {5000, 8192}};
  // Doubling stops at the first size that fits: 5000 goes through 2048 and 4096 to 8192, and an
  // exact 1024 does not grow. FrameUniforms::upload relies on the same function for its records.
  for (const Case& c : cases) EXPECT_EQ(grown_quad_capacity(kInitialQuadCapacity, c.needed), c.want) << c.needed;
}

TEST(UiInstances, UnderTheFrameView) {
  render::UiQuadCmd q;
  q.bounds = {10, 10, 20, 20};
  q.corner_radii = {4, 4, 4, 4};
  q.border_widths = {1, 2, 3, 4};
  q.gradient.kind = 7;  // any other kind draws radial
  q.gradient.angle = 0.5f;
  // Positions are scaled and shifted, 10 * 2 + 100 = 120 and 10 * 2 + 50 = 70, while sizes, radii
  // and borders are only scaled. The gradient's angle and stops do not change with the view.
  UiQuadInstance i = UiQuadInstance::from_cmd(q, view(2, 100, 50));
  EXPECT_EQ(i.bounds, (Vec4{120, 70, 40, 40}));
  EXPECT_EQ(i.corner_radii, (Vec4{8, 8, 8, 8}));
  EXPECT_EQ(i.border_widths, (Vec4{2, 4, 6, 8}));
  EXPECT_EQ(i.gradient, (Vec4{2, 0.5f, 0, 1}));
  EXPECT_EQ(UiQuadInstance::from_cmd(q, {}).bounds, (Vec4{10, 10, 20, 20})) << "a disabled view is the identity";

  render::UiShadowCmd s;
  s.bounds = {1, 2, 3, 4};
  s.sigma = std::nanf("");
  EXPECT_EQ(UiShadowInstance::from_cmd(s, view(2, 0, 0)).params, (Vec4{0, 0, 0, 0})) << "NaN sigma is a hard shadow";
  s.sigma = 5;
  EXPECT_EQ(UiShadowInstance::from_cmd(s, view(2, 0, 0)).params, (Vec4{10, 0, 0, 0}));
}

TEST(UiShapeTwins, Table) {
  // With y down, the radii run top left, top right, bottom right, bottom left, and the signs of
  // the point pick the quadrant.
  EXPECT_EQ(pick_corner_radius({-1, -1}, {1, 2, 3, 4}), 1);
  EXPECT_EQ(pick_corner_radius({1, -1}, {1, 2, 3, 4}), 2);
  EXPECT_EQ(pick_corner_radius({1, 1}, {1, 2, 3, 4}), 3);
  EXPECT_EQ(pick_corner_radius({-1, 1}, {1, 2, 3, 4}), 4);
  // Distances are negative inside: the centre is 5 from the nearest edge. On the axis the rounding
  // plays no part, so (8, 0) is 8 - 5 = 3 away.
  EXPECT_FLOAT_EQ(rounded_box_sdf({0, 0}, {5, 5}, 0), -5);
  EXPECT_FLOAT_EQ(rounded_box_sdf({8, 0}, {5, 5}, 2), 3);
  EXPECT_NEAR(rounded_box_sdf({5, 5}, {5, 5}, 5), std::sqrt(50.0f) - 5, 1e-5f) << "a radius-5 circle";
  for (float v : {-2.0f, -0.5f, 0.0f, 0.3f, 1.0f, 3.0f}) EXPECT_NEAR(erf_approx(v), std::erf(v), 0.0006f) << v;

  UiQuadInstance q;
  q.bounds = {0, 0, 10, 20};
  q.gradient = {1, 0, 0, 1};  // linear, angle 0: colour0 at the bottom, colour1 at the top
  q.gradient_color0 = {1, 0, 0, 1};
  q.gradient_color1 = {0, 0, 1, 1};
  EXPECT_EQ(gradient_color(q, {5, 20}), (Vec4{1, 0, 0, 1}));
  EXPECT_EQ(gradient_color(q, {5, 0}), (Vec4{0, 0, 1, 1}));
  // The middle of the 20 high box is y = 10, and position runs upwards: 10.5 is at 0.475, below
  // the stop, and 9.5 is at 0.525, above it. Equal stops leave a zero span, which a plain division
  // would not survive.
  q.gradient = {1, 0, 0.5f, 0.5f};  // equal stops switch sharply
  EXPECT_EQ(gradient_color(q, {5, 10.5f}), (Vec4{1, 0, 0, 1}));
  EXPECT_EQ(gradient_color(q, {5, 9.5f}), (Vec4{0, 0, 1, 1}));
  q.gradient = {1, 0, 0, 1};
  // Halfway, mixing the channels without regard to alpha would give red 0.5 and blue 0.5.
  // Weighting by alpha keeps the invisible blue out, so only the alpha drops to 0.5.
  q.gradient_color1 = {0, 0, 1, 0};  // fades to transparent: the red stays red
  Vec4 mid = gradient_color(q, {5, 10});
  EXPECT_FLOAT_EQ(mid[0], 1);
  EXPECT_FLOAT_EQ(mid[2], 0);
  EXPECT_FLOAT_EQ(mid[3], 0.5f);
}

TEST(TightRgba, DropsPaddingSwapsBgraAndIsOpaque) {
  // Two rows of one pixel at a stride of 256. The filler 9 appears in no expected result, so
  // leaked padding would show.
  std::vector<uint8_t> padded(256 * 2, 9);
  const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  std::copy(a, a + 4, padded.begin());
  std::copy(b, b + 4, padded.begin() + 256);
  EXPECT_EQ(tight_rgba(padded, 256, 1, 2, false), (std::vector<uint8_t>{1, 2, 3, 255, 5, 6, 7, 255}));
  EXPECT_EQ(tight_rgba(padded, 256, 1, 2, true), (std::vector<uint8_t>{3, 2, 1, 255, 7, 6, 5, 255}));
  // Four bytes a pixel, rounded up to a multiple of 256: 64 pixels fill 256 exactly, and 65 need
  // 260, hence 512.
  EXPECT_EQ(bytes_per_row(1), 256u);
  EXPECT_EQ(bytes_per_row(64), 256u);
  EXPECT_EQ(bytes_per_row(65), 512u);
}

TEST(ScreenshotRequest, PathIsTheWholePayload) {
  auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  EXPECT_EQ(decode_screenshot_request(bytes("out/shot.png")), "out/shot.png");
  EXPECT_EQ(decode_screenshot_request({}), std::nullopt);
  // The bytes 0xFF and 0xFE never occur in UTF-8, so this payload cannot be read as text and is
  // refused, as the empty one is.
  EXPECT_EQ(decode_screenshot_request(bytes("\xff\xfe")), std::nullopt);
}

}  // namespace
}  // namespace quarlo::renderer
