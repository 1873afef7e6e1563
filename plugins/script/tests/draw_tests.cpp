// quarlo.draw's shapes and spaces through a Lua game: argument messages, the commands pushed, the view
// pass (identity, letterbox, the frame camera and later cameras), the background colour and the
// test-mode draw records.
#include <gtest/gtest.h>

#include <cmath>

#include "driven_game.h"
#include "frame.h"
#include "ns/draw/draw.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// Runs drawing snippets in a Lua game and compares the sprite commands and records they leave in
// ScriptState with worked values. A shape drawn in screen space or under a later camera gets its
// device position at once, while one under the frame's first camera stays in world units until
// that camera places it. finish_frame hands the result to a RenderFrame, and g.frame() moves on to
// a new frame, so checks on the current one must come before it.
const char* kDrawGame = "quarlo = require('quarlo')\nreturn {}\n";

// A game in a 1920 x 1200 window over a 1280 x 720 "fit" view: scale 1.5, bars of 60 above and below.
void letterbox(DrivenGame& g) {
  // The smaller ratio sets the scale: 1920 / 1280 = 1.5 against 1200 / 720 = 1.67. The view then
  // fills 1080 of the 1200 rows, and half of the 120 left over is the offset of 60.
  g.state().window.view_size = {1280, 720};
  g.state().window.surface_pixels = {1920, 1200};
}

const std::vector<render::SpriteCmd>& sprites(DrivenGame& g) { return g.state().draw.frame.sprites; }

TEST(Draw, ArgumentErrorsAppendNothing) {
  DrivenGame g(kDrawGame);
  struct Case {
    const char* call;
    const char* want;
  } cases[] = {
      {"quarlo.draw.circle()", "error: main.tl:1: quarlo.draw.circle: argument 1 (x) expected number, got nil"},
      {"quarlo.draw.rect('1', 2, 3, 4, {r = 1, g = 1, b = 1})",
       "error: main.tl:1: quarlo.draw.rect: argument 1 (x) expected number, got string"},
      {"quarlo.draw.circle(1, 2, 3, {r = 1, b = 1})",
       "error: main.tl:1: quarlo.draw.circle: argument 4 (c) field g expected number, got nil"},
      {"quarlo.draw.rect(1, 2, 3, 4, 0xff0000ff)",
       "error: main.tl:1: quarlo.draw.rect: argument 5 (c) expected Color, got number"},
      {"quarlo.draw.rect(1, 2, 3, 4, {r = 1, g = 1, b = 1, a = 'x'})",
       "error: main.tl:1: quarlo.draw.rect: argument 5 (c) field a expected number, got string"},
      {"quarlo.draw.camera(1, 2)", "error: main.tl:1: quarlo.draw.camera: argument 3 (zoom) expected number, got nil"},
      {"quarlo.draw.clear(3)", "error: main.tl:1: quarlo.draw.clear: argument 1 (c) expected Color, got number"},
  };
  // Turns recording on, as otherwise the check that nothing was recorded would have no list to
  // look at.
  g.state().draw.drawn.emplace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(g.eval(c.call), c.want);
  }
  EXPECT_TRUE(sprites(g).empty());
  EXPECT_TRUE(g.state().draw.drawn->empty()) << "a failed call records nothing";
  EXPECT_FALSE(g.state().draw.draw_camera) << "a failed camera call changes nothing";
  EXPECT_FALSE(g.state().draw.clear_set);
}

TEST(Draw, RectAndCircleCommands) {
  DrivenGame g(kDrawGame);
  // The tint is clamped and rounded to bytes: 0.5 x 255 = 127.5 gives 128, 2 gives 255, and 0.25 x
  // 255 = 63.75 gives 64. The negative width must reach the command unchanged.
  ASSERT_EQ(g.eval("quarlo.draw.rect(10, 20, -30, 40, {r = 1, g = 0.5, b = 2, a = 0.25})"), "ok:");
  ASSERT_EQ(sprites(g).size(), 1u);
  const render::SpriteCmd& r = sprites(g)[0];
  EXPECT_EQ(r.texture, (TextureHandle{0, 0}));
  EXPECT_EQ(r.dest, (render::RectF{10, 20, -30, 40})) << "sizes are used whatever their sign";
  EXPECT_EQ(r.uv_origin, (math::Vec2{0, 0}));
  EXPECT_EQ(r.uv_size, (math::Vec2{1, 1}));
  EXPECT_EQ(r.pivot, (math::Vec2{0.5f, 0.5f}));
  EXPECT_EQ(r.tint, (render::Rgba8{255, 128, 255, 64}));
  EXPECT_EQ(r.transformed, 1);
  EXPECT_EQ(r.additive, 0);
  EXPECT_EQ(r.seq, 1u);

  // A circle becomes 32 thin rectangles, so the list grows from 1 to 33. Each starts at the
  // centre, is as long as the radius, and turns about the middle of its left edge (pivot 0, 0.5)
  // to the mid-angle of its slice; the first is turned by about 0.098 radians.
  ASSERT_EQ(g.eval("quarlo.draw.circle(100, 50, 8, {r = 0, g = 1, b = 0})"), "ok:");
  ASSERT_EQ(sprites(g).size(), 33u);
  for (int i = 0; i < 32; ++i) {
    const render::SpriteCmd& w = sprites(g)[1 + i];
    float a0 = static_cast<float>(i) / 32.0f * 2 * 3.1415927f, a1 = static_cast<float>(i + 1) / 32.0f * 2 * 3.1415927f;
    // The height is the arc length plus 8 percent, here 8 x 0.19635 x 1.08, about 1.70, so
    // neighbours overlap at the rim. dest is compared exactly, so a change in the order of this
    // arithmetic can fail the test by a last bit.
    float h = 8 * (a1 - a0) * 1.08f;
    SCOPED_TRACE(i);
    EXPECT_EQ(w.dest, (render::RectF{100, 50 - h / 2, 8, h}));
    EXPECT_FLOAT_EQ(w.rotation, (a0 + a1) / 2);
    EXPECT_EQ(w.pivot, (math::Vec2{0, 0.5f}));
    EXPECT_EQ(w.uv_size, (math::Vec2{0, 0}));
    EXPECT_EQ(w.tint, (render::Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(w.seq, static_cast<uint32_t>(2 + i)) << "each wedge its own sequence number";
  }
  ASSERT_EQ(g.eval("quarlo.draw.circle(1, 1, 0, {r = 0, g = 1, b = 0}) quarlo.draw.circle(1, 1, -2, {r = 0, g = 1, b = 0})"),
            "ok:");
  EXPECT_EQ(sprites(g).size(), 33u) << "radius 0 or below draws nothing";
}

TEST(Draw, ViewPass) {
  {
    SCOPED_TRACE("the identity view leaves screen-space values as passed");
    DrivenGame g(kDrawGame);
    g.state().window.view_size = {1280, 720};
    ASSERT_EQ(g.eval("quarlo.draw.rect(10.25, 20, 30, 40, {r = 1, g = 1, b = 1})"), "ok:");
    EXPECT_EQ(sprites(g)[0].dest, (render::RectF{10.25f, 20, 30, 40}));
  }
  {
    SCOPED_TRACE("letterbox: scale 1.5, offset (0, 60)");
    DrivenGame g(kDrawGame);
    letterbox(g);
    // Position is scaled and shifted, size only scaled: x 10 x 1.5 = 15, y 20 x 1.5 + 60 = 90, and
    // 30 x 40 becomes 45 x 60.
    ASSERT_EQ(g.eval("quarlo.draw.rect(10, 20, 30, 40, {r = 1, g = 1, b = 1})"), "ok:");
    EXPECT_EQ(sprites(g)[0].dest, (render::RectF{15, 90, 45, 60}));
    EXPECT_EQ(sprites(g)[0].transformed, 1);
  }
  {
    SCOPED_TRACE("the frame camera, the same camera again, another one, the screen");
    DrivenGame g(kDrawGame);
    letterbox(g);
    // The first camera of the frame becomes the frame camera, and its shapes stay in world units
    // (transformed 0). Setting equal values again keeps that path. A different camera, or
    // screen(), makes the command carry device pixels instead (transformed 1), since the frame has
    // one camera for the renderer to apply.
    ASSERT_EQ(g.eval("local w = {r = 1, g = 1, b = 1}\n"
                     "quarlo.draw.camera(100, 50, 2) quarlo.draw.rect(110, 60, 4, 4, w)\n"
                     "quarlo.draw.camera(100, 50, 2) quarlo.draw.rect(110, 60, 4, 4, w)\n"
                     "quarlo.draw.camera(0, 0, 0) quarlo.draw.rect(10, 20, 4, 4, w)\n"
                     "quarlo.draw.screen() quarlo.draw.rect(10, 20, 4, 4, w)"),
              "ok:");
    ASSERT_EQ(sprites(g).size(), 4u);
    EXPECT_EQ(sprites(g)[0].transformed, 0);
    EXPECT_EQ(sprites(g)[0].dest, (render::RectF{110, 60, 4, 4})) << "left for the renderer";
    EXPECT_EQ(sprites(g)[1].transformed, 0) << "a second camera equal to the first";
    EXPECT_EQ(sprites(g)[2].transformed, 1);
    // (p - cam) x zoom 1 (0 means 1) + view size / 2, then x 1.5 + (0, 60).
    EXPECT_EQ(sprites(g)[2].dest, (render::RectF{(10 + 640) * 1.5f, (20 + 360) * 1.5f + 60, 6, 6}));
    EXPECT_EQ(sprites(g)[3].dest, (render::RectF{15, 90, 6, 6}));
    EXPECT_EQ(g.state().draw.frame.camera.x, 100) << "the frame camera stays the first";
    EXPECT_TRUE(g.state().draw.camera_set);
  }
}

// The device position of a command's top-left corner as the renderer finds it.
math::Vec2 device_corner(const render::SpriteCmd& c, const render::RenderFrame& shared, math::Vec2 surface) {
  // A transformed command is already in device pixels, so passing it through the camera would
  // apply a view twice.
  if (c.transformed) return {c.dest.x, c.dest.y};
  return shared.camera.world_to_screen({c.dest.x, c.dest.y}, surface);
}

TEST(Draw, OneCameraLandsOnTheSamePixelsAsFrameCameraOrLaterCamera) {
  const math::Vec2 surface{1920, 1200};
  struct Case {
    const char* name;
    const char* draw;
  } cases[] = {
      {"as the frame camera", "quarlo.draw.camera(100, 50, 2) quarlo.draw.rect(110, 60, 4, 4, w)"},
      {"as a later camera", "quarlo.draw.camera(7, 7, 3) quarlo.draw.camera(100, 50, 2) quarlo.draw.rect(110, 60, 4, 4, w)"},
  };
  std::vector<std::pair<math::Vec2, float>> got;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrivenGame g(kDrawGame);
    letterbox(g);
    ASSERT_EQ(g.eval(std::string("local w = {r = 1, g = 1, b = 1} ") + c.draw), "ok:");
    render::RenderFrame shared;
    // Must run before any g.frame(), while the game's frame still holds the rectangle. The
    // letterbox has to reach the shared camera as well, or the untransformed case would land
    // elsewhere.
    finish_frame(g.state(), shared);
    const render::SpriteCmd& cmd = shared.sprites.back();
    // An untransformed width is in world units and needs the shared zoom. Both ways should come to
    // 4 x 2 x 1.5 = 12 pixels.
    float w = cmd.transformed ? cmd.dest.w : cmd.dest.w * shared.camera.zoom_or_one();
    got.emplace_back(device_corner(cmd, shared, surface), w);
  }
  EXPECT_NEAR(got[0].first.x, got[1].first.x, 1e-3f);
  EXPECT_NEAR(got[0].first.y, got[1].first.y, 1e-3f);
  EXPECT_FLOAT_EQ(got[0].second, got[1].second);
  // Only the later camera's result is compared with absolute numbers, (990, 630); the frame
  // camera's is tied to it by the checks above.
  EXPECT_NEAR(got[1].first.x, (10 * 2 + 640) * 1.5f, 1e-3f);
  EXPECT_NEAR(got[1].first.y, (10 * 2 + 360) * 1.5f + 60, 1e-3f);
}

TEST(Draw, ClearSetsTheFrameAndTheBackground) {
  DrivenGame g(kDrawGame);
  EXPECT_EQ(g.state().draw.frame.clear_color, (render::Rgba{0.1f, 0.1f, 0.12f, 1})) << "the default";
  // Alpha is left out and becomes 1. The channels are kept as passed, without the conversion to
  // linear that the 3D colours get.
  ASSERT_EQ(g.eval("quarlo.draw.clear({r = 0.5, g = 0.25, b = 0})"), "ok:");
  EXPECT_EQ(g.state().draw.frame.clear_color, (render::Rgba{0.5f, 0.25f, 0, 1}));
  EXPECT_TRUE(g.state().draw.clear_set);
  render::RenderFrame shared;
  finish_frame(g.state(), shared);
  EXPECT_EQ(shared.clear_color, (render::Rgba{0.5f, 0.25f, 0, 1}));
  g.frame();
  EXPECT_FALSE(g.state().draw.clear_set);
  EXPECT_EQ(g.state().draw.last_clear, (render::Rgba{0.5f, 0.25f, 0, 1})) << "the background lasts the run";
}

TEST(Draw, RecordsOnlyInTestMode) {
  {
    DrivenGame g(kDrawGame);
    ASSERT_EQ(g.eval("quarlo.draw.rect(1, 2, 3, 4, {r = 1, g = 1, b = 1})"), "ok:");
    EXPECT_FALSE(g.state().draw.drawn) << "a normal run records nothing";
  }
  DrivenGame g(kDrawGame);
  g.state().draw.drawn.emplace();  // what the test mode's start does
  // Four shapes in four states: no camera yet, a camera with zoom 0, a camera with zoom 2, and
  // back on the screen. The circle has radius 0, so it leaves a record but no sprite.
  ASSERT_EQ(g.eval("local c = {r = 1, g = 0, b = 0}\n"
                   "quarlo.draw.rect(1, 2, 3, 4, c)\n"
                   "quarlo.draw.camera(100, 50, 0) quarlo.draw.circle(5, 6, 0, c)\n"
                   "quarlo.draw.camera(100, 50, 2) quarlo.draw.rect(7, 8, 9, 10, {r = 2, g = 0, b = 0})\n"
                   "quarlo.draw.screen() quarlo.draw.rect(0, 0, 1, 1, c)"),
            "ok:");
  // d refers to the live list, which g.frame() empties, so it is read only before that call.
  const std::vector<DrawRecord>& d = *g.state().draw.drawn;
  ASSERT_EQ(d.size(), 4u);
  const auto& first = std::get<DrawnRect>(d[0]);
  EXPECT_FALSE(first.camera);
  EXPECT_EQ((std::array<double, 4>{first.x, first.y, first.w, first.h}), (std::array<double, 4>{1, 2, 3, 4}));
  const auto& circle = std::get<DrawnCircle>(d[1]);
  EXPECT_EQ(circle.camera, (DrawCamera{100, 50, 0})) << "zoom 0 kept as passed";
  EXPECT_EQ(circle.r, 0) << "recorded although it draws nothing";
  const auto& under = std::get<DrawnRect>(d[2]);
  EXPECT_EQ(under.camera, (DrawCamera{100, 50, 2}));
  EXPECT_EQ(under.x, 7) << "as passed, before the camera";
  // The record keeps red at 2, where a sprite's tint would be clamped to 255.
  EXPECT_EQ(under.color, (render::Rgba{2, 0, 0, 1})) << "the colour as read";
  EXPECT_FALSE(std::get<DrawnRect>(d[3]).camera);
  // screen() ran after this camera was set, yet drawn_camera still holds it; only the next frame
  // clears it.
  EXPECT_EQ(g.state().draw.drawn_camera, (DrawCamera{100, 50, 2}));
  g.frame();
  EXPECT_TRUE(g.state().draw.drawn && g.state().draw.drawn->empty()) << "each frame starts an empty list";
  EXPECT_FALSE(g.state().draw.drawn_camera);
}

}  // namespace
}  // namespace quarlo::script
