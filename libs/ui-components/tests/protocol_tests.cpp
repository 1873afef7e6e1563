// The standard interaction step, forced looks, the focus ring, the anchor rect and variant colours.
#include <gtest/gtest.h>

#include <algorithm>

#include "quarlo/ui_components/shared/protocol.h"
#include "quarlo/ui_style/style_ctx.h"
#include "ui_frames.h"

namespace quarlo::ui {
namespace {

const Rect kBox{{10, 10}, {110, 38}};

bool has_stop(const UiContext& ui, uint64_t id) {
  return std::find(ui.focus_order.begin(), ui.focus_order.end(), id) != ui.focus_order.end();
}

TEST(UiInteractionStep, ForcedLooksAreInertAndFixTheFlags) {
  struct Case {
    ForcedState state;
    bool disabled, hovered, active, focused;
  };
  const Case cases[] = {
      {ForcedState::Idle, false, false, false, false},
      {ForcedState::Hovered, false, true, false, false},
      {ForcedState::Focused, false, false, false, true},
      {ForcedState::Pressed, false, true, true, false},
      {ForcedState::Auto, true, false, false, false},
      {ForcedState::Pressed, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    UiContext ui;
    test::pointer(ui, {20, 20}, PointerPhase::Down);
    ui.begin_frame(test::kDt, test::kScreen);
    const WidgetInput in = interaction_step(ui, 42, kBox, c.disabled, c.state);
    EXPECT_EQ(in.hovered, c.hovered);
    EXPECT_EQ(in.active, c.active);
    EXPECT_EQ(in.focused, c.focused);
    EXPECT_FALSE(in.activated);
    EXPECT_FALSE(has_stop(ui, 42));
    EXPECT_EQ(ui.active, 0u);
    EXPECT_EQ(ui.focus, 0u);
    ui.end_frame();
  }
}

TEST(UiInteractionStep, PressFocusesClickActivatesAndEnterOrSpaceActivateTheFocused) {
  UiContext ui;
  test::pointer(ui, {20, 20}, PointerPhase::Down);
  ui.begin_frame(test::kDt, test::kScreen);
  WidgetInput in = interaction_step(ui, 42, kBox, false);
  EXPECT_TRUE(has_stop(ui, 42));
  EXPECT_TRUE(in.active);
  EXPECT_EQ(ui.focus, 42u);
  EXPECT_FALSE(in.activated);
  ui.end_frame();

  test::pointer(ui, {20, 20}, PointerPhase::Up);
  ui.begin_frame(test::kDt, test::kScreen);
  in = interaction_step(ui, 42, kBox, false);
  EXPECT_TRUE(in.activated);
  ui.end_frame();

  for (uint16_t code : {kKeyEnter, kKeySpace}) {
    test::key(ui, code);
    ui.begin_frame(test::kDt, test::kScreen);
    EXPECT_TRUE(interaction_step(ui, 42, kBox, false).activated) << code;
    EXPECT_FALSE(interaction_step(ui, 43, kBox, false).activated) << "not focused";
    ui.end_frame();
  }

  UiKeyEvent repeat;
  repeat.code = kKeyEnter;
  repeat.pressed = true;
  repeat.repeat = true;
  ui.push_key(repeat);
  ui.begin_frame(test::kDt, test::kScreen);
  EXPECT_FALSE(interaction_step(ui, 42, kBox, false).activated) << "auto-repeat";
  ui.end_frame();
}

TEST(UiFocusRing, NothingAtZeroAndAnOutlineOutsideTheRectAtOne) {
  UiContext ui;
  const Theme theme = dark_tokens();
  ui.begin_frame(test::kDt, test::kScreen);
  draw_focus_ring(ui, theme, kBox, 8, 0);
  draw_focus_ring(ui, theme, kBox, 8, -1);
  EXPECT_TRUE(ui.base_list.commands.empty());
  draw_focus_ring(ui, theme, kBox, 8, 1);
  ASSERT_EQ(ui.base_list.commands.size(), 2u);
  const DrawCmd& glow = ui.base_list.commands[0];
  ASSERT_EQ(glow.tag, DrawTag::Shadow);
  EXPECT_EQ(glow.shadow.color, theme.focus_glow);
  EXPECT_EQ(glow.shadow.blur, 8);
  EXPECT_EQ(glow.shadow.radii[0], 8);
  const DrawCmd& ring = ui.base_list.commands[1];
  ASSERT_EQ(ring.tag, DrawTag::Rect);
  EXPECT_EQ(ring.rect.rect.min.x, 6);
  EXPECT_EQ(ring.rect.rect.max.y, 42);
  EXPECT_EQ(ring.rect.radii[2], 12);
  EXPECT_EQ(ring.rect.color, 0u);
  EXPECT_EQ(ring.rect.border_color, theme.focus_ring);
  EXPECT_EQ(ring.rect.border_width, 2);
  ui.end_frame();
}

TEST(UiAnchor, LastRectFallsBackToTheStyleContextUntilAWidgetSetsOne) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  Rect before{}, after{};
  test::frame(ui, style, [&] { ui.set_last_rect(kBox); });
  test::frame(ui, style, [&] {
    before = last_rect(style, ui);
    ui.set_last_rect(Rect{{1, 2}, {3, 4}});
    after = last_rect(style, ui);
  });
  EXPECT_EQ(before.min.x, style.last_rect().min.x);
  EXPECT_NE(before.min.x, kBox.min.x);
  EXPECT_EQ(after.max.y, 4);
}

TEST(UiVariantColors, EachVariantItsPairAndUnknownCodesThePrimaryPair) {
  const Theme t = dark_tokens();
  struct Case {
    uint8_t code;
    Color fill, content;
  };
  const Case cases[] = {
      {0, t.base_300, t.base_content}, {1, t.neutral, t.neutral_content},
      {2, t.primary, t.primary_content}, {3, t.secondary, t.secondary_content},
      {4, t.accent, t.accent_content}, {5, t.info, t.info_content},
      {6, t.success, t.success_content}, {7, t.warning, t.warning_content},
      {8, t.error, t.error_content}, {9, t.primary, t.primary_content},
      {10, t.primary, t.primary_content}, {11, t.primary, t.primary_content},
      {200, t.primary, t.primary_content},
  };
  for (const Case& c : cases) {
    const auto [fill, content] = variant_colors(t, static_cast<Variant>(c.code));
    EXPECT_EQ(fill, c.fill) << int(c.code);
    EXPECT_EQ(content, c.content) << int(c.code);
  }
}

}  // namespace
}  // namespace quarlo::ui
