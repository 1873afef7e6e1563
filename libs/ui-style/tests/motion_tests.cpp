#include "quarlo/ui_style/motion.h"

#include <gtest/gtest.h>

#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/elevation.h"
#include "quarlo/ui_style/theme.h"
#include "style_frames.h"

namespace quarlo::ui {
namespace {

TEST(UiMotion, StepsMoveAtOnePerDurationWithTheFrameTimeCapped) {
  struct Case {
    const char* name;
    float current, target, dt, duration;
    float want;
  } cases[] = {
      {"zero duration jumps", 0, 1, 0.016f, 0, 1},
      {"a long frame moves 1/30 s worth", 0, 1, 0.5f, 120, 0.2777778f},
      {"a step past the target lands on it", 0.9f, 1, 0.016f, 120, 1},
      {"moving down", 1, 0, 0.015f, 120, 0.875f},
      {"a negative dt stands still", 0.25f, 1, -0.1f, 120, 0.25f},
      {"a negative dt at the target stays there", 1, 1, -0.1f, 120, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(motion_step(c.current, c.target, c.dt, c.duration), c.want);
  }
  EXPECT_EQ(motion_step(0.9f, 1, 0.016f, 120), 1.0f);  // exactly, no overshoot
}

TEST(UiMotion, EaseOutCubicClampsItsInput) {
  EXPECT_FLOAT_EQ(ease_out_cubic(0.5f), 0.875f);
  EXPECT_EQ(ease_out_cubic(-1), 0);
  EXPECT_EQ(ease_out_cubic(2), 1);
}

TEST(UiMotion, LerpColorBlendsAllFourChannelsRounded) {
  EXPECT_EQ(lerp_color(rgba(0x000000FF), rgba(0xFFFFFF00), 0.5f), rgba(0x80808080));
  EXPECT_EQ(lerp_color(rgba(0x102030FF), rgba(0xFFFFFF00), -3), rgba(0x102030FF));
  EXPECT_EQ(lerp_color(rgba(0x102030FF), rgba(0xFFFFFF00), 7), rgba(0xFFFFFF00));
}

TEST(UiElevation, AnInvisibleLayerBorrowsTheOthersGeometry) {
  const Theme dark = dark_tokens();
  const Elevation in = lerp_elevation(dark.elevations[0], dark.elevations[1], 0.5f);
  EXPECT_EQ(in.layers[0], (ShadowLayer{1, 1, rgba(0x00000027)}));
  EXPECT_EQ(in.layers[1], (ShadowLayer{2, 4, rgba(0x0000001A)}));
  const Elevation out = lerp_elevation(dark.elevations[1], dark.elevations[0], 0.5f);
  EXPECT_EQ(out, in);
  const Elevation between = lerp_elevation(dark.elevations[1], dark.elevations[2], 0.25f);
  EXPECT_EQ(between.layers[1], (ShadowLayer{3.5f, 6, rgba(0x0000003D)}));
  EXPECT_EQ(lerp_elevation(dark.elevations[0], dark.elevations[0], 0.5f), dark.elevations[0]);
}

TEST(UiElevation, VisibleLayersBecomeShadowsInOrderThenTheSurfaceRect) {
  UiContext ui;
  ui.begin_frame(1.0f / 60, test::kScreen);
  const Rect r{{10, 10}, {110, 60}};
  const Radii radii{4, 4, 4, 4};
  draw_elevation(ui, r, radii, dark_tokens().elevations[0]);
  EXPECT_TRUE(ui.base_list.commands.empty());

  Theme arcade = arcade_tokens();
  arcade.sheen_enabled = true;
  SurfaceStyle surface = arcade.surface_style(2);
  draw_surface(ui, r, radii, surface);
  surface = arcade.surface_style(0);
  draw_surface(ui, r, radii, surface);
  const std::vector<DrawCmd>& cmds = ui.end_frame().commands;
  ASSERT_EQ(cmds.size(), 4u);
  EXPECT_EQ(cmds[0].tag, DrawTag::Shadow);
  EXPECT_EQ(cmds[0].shadow.offset, (Vec2{0, 4}));
  EXPECT_EQ(cmds[0].shadow.blur, 0);
  EXPECT_EQ(cmds[0].shadow.color, rgba(0x06020E8C));
  EXPECT_EQ(cmds[1].tag, DrawTag::Shadow);
  EXPECT_EQ(cmds[1].shadow.offset, (Vec2{0, 12}));
  EXPECT_EQ(cmds[1].shadow.blur, 14);
  EXPECT_EQ(cmds[2].tag, DrawTag::Rect);
  EXPECT_EQ(cmds[2].rect.rect, r);
  EXPECT_EQ(cmds[2].rect.color, arcade.surface_style(2).fill);
  EXPECT_EQ(cmds[2].rect.border_color, arcade.border_strong);
  EXPECT_EQ(cmds[2].rect.border_width, 2);
  EXPECT_EQ(cmds[3].tag, DrawTag::RectLinear);  // level 0: no shadow, the sheen as its gradient
  EXPECT_EQ(cmds[3].rect.paint.linear.from, arcade.sheen);
  EXPECT_EQ(cmds[3].rect.paint.linear.stop_end, 0.5f);
}

}  // namespace
}  // namespace quarlo::ui
