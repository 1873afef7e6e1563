// Segmented controls, tabs and sliders on a context fed synthetic pointer and key records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarlo/ui_components/shared/protocol.h"
#include "quarlo/ui_components/widgets/btn.h"
#include "quarlo/ui_components/widgets/segmented.h"
#include "quarlo/ui_components/widgets/slider.h"
#include "quarlo/ui_components/widgets/tab.h"
#include "ui_frames.h"

namespace quarlo::ui {
namespace {

constexpr std::string_view kFive[] = {"A", "B", "C", "D", "E"};

TEST(UiSegmented, LeftThenRightInOneFrameAndClicks) {
  struct Case {
    const char* name;
    uint32_t from;
    std::vector<uint16_t> keys;
    uint32_t want;
    bool changed;
  };
  const Case cases[] = {
      {"left and right from 2 of 5", 2, {kKeyLeft, kKeyRight}, 2, false},
      {"left and right from 0", 0, {kKeyLeft, kKeyRight}, 1, true},
      {"left at 0 stays", 0, {kKeyLeft}, 0, false},
      {"right at the end stays", 4, {kKeyRight}, 4, false},
      {"right beyond the end comes back", 9, {kKeyRight}, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, dark_tokens());
    uint32_t sel = c.from;
    test::column_frame(ui, style, [&] { segmented_widget(style, ui, "mode", kFive, sel, false); });
    ui.set_focus(ui.make_id("mode"));
    for (uint16_t k : c.keys) test::key(ui, k, true);  // auto-repeat counts
    bool changed = false;
    test::column_frame(ui, style, [&] { changed = segmented_widget(style, ui, "mode", kFive, sel, false); });
    EXPECT_EQ(sel, c.want);
    EXPECT_EQ(changed, c.changed);
  }
}

TEST(UiSegmented, AClickPicksTheSegmentUnderThePointerButNotTheGap) {
  // Segments of 64 from x 4, 4 apart: the second spans 72..136.
  for (const auto& [x, want] : {std::pair{100.0f, 1u}, std::pair{70.0f, 3u}}) {
    SCOPED_TRACE(x);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, dark_tokens());
    uint32_t sel = 3;
    for (PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
      test::pointer(ui, {x, 20}, phase);
      test::column_frame(ui, style, [&] { segmented_widget(style, ui, "mode", kFive, sel, false); });
    }
    EXPECT_EQ(sel, want);
  }
}

TEST(UiSegmented, NoOptionsTakesEightByFortyFourAndIsNoStop) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  uint32_t sel = 0;
  bool changed = true;
  test::pointer(ui, {2, 2}, PointerPhase::Down);
  test::column_frame(ui, style, [&] {
    changed = segmented_widget(style, ui, "none", {}, sel, false);
    EXPECT_EQ(*ui.last_item(), (Rect{{0, 0}, {8, 44}}));
    EXPECT_TRUE(ui.focus_order.empty());
  });
  EXPECT_FALSE(changed);
  EXPECT_EQ(test::commands_of(ui, DrawTag::Rect).size(), 1u);  // the track only
}

TEST(UiSlider, RangesAndSnapping) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct RangeCase {
    SliderOptions o;
    float min, max, step;
  };
  const RangeCase ranges[] = {{{.min = 0, .max = 0, .step = 0}, 0, 100, 1},
                              {{.min = 10, .max = 5, .step = 2}, 10, 10, 2},
                              {{.min = -5, .max = 0, .step = -1}, -5, 0, 1},
                              {{.min = 0, .max = nan, .step = 1}, 0, 0, 1}};
  for (const RangeCase& c : ranges) {
    const SliderRange r = slider_range(c.o);
    EXPECT_EQ(r.min, c.min);
    EXPECT_EQ(r.max, c.max);
    EXPECT_EQ(r.step, c.step);
  }
  EXPECT_EQ(snap_to_step(7.5f, 0, 10, 5), 10);
  EXPECT_EQ(snap_to_step(-2, 0, 10, 5), 0);
  EXPECT_EQ(snap_to_step(12, 0, 10, 5), 10);
  EXPECT_EQ(snap_to_step(2.5f, 0, 10, 5), 5);  // halves away from zero
  EXPECT_EQ(snap_to_step(-7.5f, -10, 10, 5), -5);
}

TEST(UiSlider, PointerKeysForcedLooksAndAnEmptyRange) {
  const Theme t = dark_tokens();
  struct Case {
    const char* name;
    SliderOptions o;
    float from;
    float press_x;  // 0: no press
    std::vector<uint16_t> keys;
    float want;
  };
  const Case cases[] = {
      {"press sets from the pointer", {.max = 100, .width = 220}, 0, 100, {}, 45},
      {"keys after the pointer, left then right", {.max = 100, .width = 220}, 0, 100, {kKeyRight, kKeyLeft}, 45},
      {"right after the pointer", {.max = 100, .width = 220}, 0, 100, {kKeyRight}, 46},
      {"20 wide ignores the pointer, takes keys", {.max = 100, .width = 20}, 50, 15, {kKeyRight}, 51},
      {"forced focus ignores keys", {.max = 100, .width = 220, .state = ForcedState::Focused}, 50, 0, {kKeyRight}, 50},
      {"10..10 stays", {.min = 10, .max = 5, .width = 220}, 10, 100, {kKeyRight}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, t);
    float v = c.from;
    test::column_frame(ui, style, [&] { slider_widget(style, ui, "vol", v, c.o); });
    ui.set_focus(ui.make_id("vol"));
    if (c.press_x > 0) test::pointer(ui, {c.press_x, 22}, PointerPhase::Down);
    for (uint16_t k : c.keys) test::key(ui, k, true);
    test::column_frame(ui, style, [&] { slider_widget(style, ui, "vol", v, c.o); });
    EXPECT_EQ(v, c.want);
    if (c.o.state == ForcedState::Focused) {
      EXPECT_TRUE(ui.focus_order.empty());
      const auto rings = test::commands_where(ui, [&](const DrawCmd& d) {
        return d.tag == DrawTag::Rect && d.rect.color == 0 && d.rect.border_color == t.focus_ring;
      });
      EXPECT_EQ(rings.size(), 1u);  // the ring at full focus
    }
    if (c.o.min == 10) {
      const auto fills = test::commands_of(ui, DrawTag::Rect);
      ASSERT_GE(fills.size(), 2u);
      EXPECT_EQ(fills[1].rect.rect.width(), 10);  // the filled part ends at the thumb's left stop
    }
  }
}

TEST(UiSlider, ANotANumberValueAlwaysCountsAsChanged) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  float v = std::numeric_limits<float>::quiet_NaN();
  bool changed = false;
  test::column_frame(ui, style, [&] { changed = slider_widget(style, ui, "vol", v, {.max = 1}); });
  EXPECT_TRUE(changed);
}

TEST(UiTab, WidthsFromHeightIconAndCloseButton) {
  struct Case {
    const char* name;
    TabOptions o;
    float width, height;
  };
  const Case cases[] = {
      {"plain", {}, 64, 32},
      {"icon", {.icon = ScriptIcon::Star}, 64 + 0.45f * 32 + 8, 32},
      {"closable", {.closable = true}, 64 + 0.6f * 32 + 6, 32},
      {"disabled closable keeps the width", {.closable = true, .disabled = true}, 64 + 0.6f * 32 + 6, 32},
      {"taller", {.height = 40}, 64, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, dark_tokens());
    test::column_frame(ui, style, [&] { tab_widget(style, ui, "Tab40", c.o); });  // 5 x 8 = 40 wide
    EXPECT_NEAR(ui.last_item()->width(), c.width, 1e-4f);
    EXPECT_EQ(ui.last_item()->height(), c.height);
    if (c.o.disabled) {
      EXPECT_EQ(test::commands_of(ui, DrawTag::Rect).size(), 1u);  // no close button
    }
  }
}

TEST(UiTab, CloseButtonClosesOnReleaseInsideAndNeverHoldsThePointer) {
  // The close button sits at x 12 + 40 + 6 = 58, 16 wide, y 8..24.
  for (bool release_inside : {true, false}) {
    SCOPED_TRACE(release_inside);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, dark_tokens());
    TabResult res;
    bool clicked = false;
    uint64_t active_after_tab = 0;
    auto run = [&] {
      test::column_frame(ui, style, [&] {
        res = tab_widget(style, ui, "Tab40", {.closable = true});
        active_after_tab = ui.active;
        ui.add_space(20);
        clicked = btn_widget(style, ui, "Other", {});
      });
    };
    test::pointer(ui, {64, 16}, PointerPhase::Down);
    run();
    EXPECT_EQ(res.activated, false);
    EXPECT_EQ(res.closed, false);
    test::pointer(ui, release_inside ? Vec2{64, 16} : Vec2{200, 16}, PointerPhase::Up);
    run();
    EXPECT_FALSE(res.activated);
    EXPECT_EQ(res.closed, release_inside);
    EXPECT_EQ(active_after_tab, 0u);  // released at once, not at the frame's end
    // A click on another button works at once.
    for (PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
      test::pointer(ui, {20, 60}, phase);
      run();
    }
    EXPECT_TRUE(clicked);
  }
}

TEST(UiTab, ClickActivatesAndSelectedTabsArePrimary) {
  const Theme t = dark_tokens();
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, t);
  TabResult res;
  for (PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
    test::pointer(ui, {20, 16}, phase);
    test::column_frame(ui, style, [&] { res = tab_widget(style, ui, "Tab40", {.selected = true, .closable = true}); });
  }
  EXPECT_TRUE(res.activated);
  EXPECT_FALSE(res.closed);
  const auto fills = test::commands_where(ui, [](const DrawCmd& c) { return c.tag == DrawTag::Rect && c.rect.color != 0; });
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills[0].rect.color, with_alpha(t.primary, 40));  // hover does not tint a selected tab
  EXPECT_EQ(test::commands_of(ui, DrawTag::Text).at(0).text.color, t.primary);
}

}  // namespace
}  // namespace quarlo::ui
