// Widget animation values, the pressed shrink and progress pacing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarlo/ui_components/shared/motion.h"
#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/motion.h"
#include "ui_frames.h"

namespace quarlo::ui {
namespace {

TEST(UiWidgetMotion, HoverEasesInOverItsDurationAndInstantJumps) {
  UiContext ui;
  const Theme theme = dark_tokens();
  ui.begin_frame(test::kDt, test::kScreen);
  WidgetMotion m = widget_motion(ui, theme, 7, true, false, false, false);
  EXPECT_FLOAT_EQ(ui.widget_state(7).data.slots[0], 0.016f * 1000 / 120);
  EXPECT_FLOAT_EQ(m.hover, ease_out_cubic(0.016f * 1000 / 120));
  EXPECT_GT(m.hover, 0);
  EXPECT_LT(m.hover, 1);
  EXPECT_EQ(m.press, 0);
  EXPECT_TRUE(ui.repaint);
  ui.end_frame();

  ui.begin_frame(test::kDt, test::kScreen);
  m = widget_motion(ui, theme, 8, true, false, false, true);
  EXPECT_EQ(m.hover, 1);
  EXPECT_EQ(m.press, 0);
  EXPECT_EQ(m.focus, 0);
  EXPECT_FALSE(ui.repaint);
  ui.end_frame();
}

TEST(UiWidgetMotion, FocusMovesAtTheHoverDurationAndPressAtItsOwn) {
  UiContext ui;
  const Theme theme = dark_tokens();
  ui.begin_frame(test::kDt, test::kScreen);
  widget_motion(ui, theme, 3, false, true, true, false);
  const float* slots = ui.widget_state(3).data.slots;
  EXPECT_FLOAT_EQ(slots[1], 16.0f / 80);
  EXPECT_FLOAT_EQ(slots[2], 16.0f / 120);
  ui.end_frame();
}

TEST(UiOpenMotion, FirstFrameShowsTheFinalStateThenClosingAnimates) {
  UiContext ui;
  const Theme theme = dark_tokens();
  ui.begin_frame(test::kDt, test::kScreen);
  ui.widget_state(5).data.slots[0] = 0.25f;  // a hover value shares the state
  EXPECT_EQ(open_motion(ui, theme, 5, true), 1);
  EXPECT_FALSE(ui.repaint);
  ui.end_frame();
  ui.begin_frame(test::kDt, test::kScreen);
  const float t = open_motion(ui, theme, 5, false);
  EXPECT_FLOAT_EQ(t, ease_out_cubic(1 - 16.0f / 200));
  EXPECT_TRUE(ui.repaint);
  EXPECT_FLOAT_EQ(ui.widget_state(5).data.slots[3], 2 - 16.0f / 200);
  EXPECT_EQ(ui.widget_state(5).data.slots[0], 0.25f);
  ui.end_frame();
}

TEST(UiPressScale, ScalesAboutTheCentre) {
  const Theme theme = dark_tokens();
  EXPECT_EQ(press_scale(theme, 0), 1);
  EXPECT_FLOAT_EQ(press_scale(theme, 1), 0.97f);
  const Rect r = scale_rect(Rect{{0, 0}, {100, 40}}, 0.97f);
  EXPECT_NEAR(r.min.x, 1.5f, 1e-4f);
  EXPECT_NEAR(r.min.y, 0.6f, 1e-4f);
  EXPECT_NEAR(r.max.x, 98.5f, 1e-4f);
  EXPECT_NEAR(r.max.y, 39.4f, 1e-4f);
}

TEST(UiProgressPacing, SecondsUntilTheEdgeMovesOneUnit) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value, rate, width;
    std::optional<float> seconds;
  };
  const Case cases[] = {
      {0.5f, 0.1f, 200, 0.05f},
      {0.5f, -0.1f, 200, 0.05f},
      {0.25f, 0.1f, 10, 0.5f / 1.0f},  // edge 2.5: half a unit at one unit per second
      {1.7f, -0.1f, 200, 0.05f},       // clamped to 1 first
      {1, 0.1f, 200, std::nullopt},
      {0, -0.1f, 200, std::nullopt},
      {0.5f, 0, 200, std::nullopt},
      {0.5f, inf, 200, std::nullopt},
      {0.5f, nan, 200, std::nullopt},
      {0.5f, 0.1f, 0, std::nullopt},
      {0.5f, 0.1f, nan, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.rate << " " << c.width);
    const std::optional<float> got = progress_next_move(c.value, c.rate, c.width);
    ASSERT_EQ(got.has_value(), c.seconds.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.seconds, 1e-5f);
    }
  }
}

}  // namespace
}  // namespace quarlo::ui
