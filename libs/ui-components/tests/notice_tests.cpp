// Tooltips, notifications and banners on a context fed synthetic pointer records.
#include <gtest/gtest.h>

#include "quarlo/ui_components/containers/notice.h"
#include "quarlo/ui_components/icons/atlas.h"
#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/overlays/tooltip.h"
#include "quarlo/ui_components/widgets/btn.h"
#include "ui_frames.h"

namespace quarlo::ui {
namespace {

// Frames with the pointer resting at `at` until the bubble (a neutral fill) shows; its frame number.
int frames_until_bubble(UiContext& ui, StyleCtx& style, const Rect& anchor, std::string_view text, float delay,
                        int limit, bool* repaint_each_wait = nullptr) {
  const Theme t = dark_tokens();
  test::pointer(ui, {(anchor.min.x + anchor.max.x) / 2, (anchor.min.y + anchor.max.y) / 2}, PointerPhase::Move);
  for (int n = 1; n <= limit; ++n) {
    test::frame(ui, style, [&] {
      ui.set_last_rect(anchor);
      tooltip_widget(style, ui, text, delay);
    });
    const auto fills = test::commands_where(ui, [&](const DrawCmd& c) { return c.tag == DrawTag::Rect && c.rect.color == t.neutral; });
    if (!fills.empty()) return n;
    if (repaint_each_wait && !ui.repaint) *repaint_each_wait = false;
  }
  return -1;
}

TEST(UiTooltip, WaitsItsDelayAskingForAFrameEachWaitingFrame) {
  struct Case {
    float delay;
    int frames;  // at 16 ms
  };
  const Case cases[] = {{0, 29}, {-1, 29}, {2, 125}, {0.1f, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, dark_tokens());
    bool repaint = true;
    EXPECT_NEAR(frames_until_bubble(ui, style, Rect{{100, 100}, {200, 130}}, "Saves", c.delay, 200, &repaint), c.frames,
                1);  // the rest time is a float sum of 16 ms steps
    EXPECT_TRUE(repaint);
    EXPECT_FALSE(ui.repaint);  // no frame asked for once it shows
  }
}

TEST(UiTooltip, LeavingTheAnchorRestartsTheWait) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  const Rect anchor{{100, 100}, {200, 130}};
  EXPECT_EQ(frames_until_bubble(ui, style, anchor, "Saves", 0.1f, 5), -1);
  test::pointer(ui, {10, 10}, PointerPhase::Move);
  test::frame(ui, style, [&] {
    ui.set_last_rect(anchor);
    tooltip_widget(style, ui, "Saves", 0.1f);
  });
  EXPECT_EQ(frames_until_bubble(ui, style, anchor, "Saves", 0.1f, 20), 7);
}

TEST(UiTooltip, BubbleAboveBelowAndKeptOnScreen) {
  const Theme t = dark_tokens();
  const std::string wide(120, 'w');  // 120 x 7 = 840 wide
  struct Case {
    const char* name;
    Rect anchor;
    std::string_view text;
    Rect bubble;
  };
  const Case cases[] = {
      {"above", {{100, 100}, {200, 130}}, "Saves", {{150 - 25.5f, 100 - 22 - 6}, {150 + 25.5f, 100 - 6}}},
      {"below at the top", {{100, 0}, {200, 30}}, "Saves", {{150 - 25.5f, 36}, {150 + 25.5f, 58}}},
      {"at the right edge", {{760, 100}, {800, 130}}, "Saves", {{800 - 51, 72}, {800, 94}}},
      {"wider than the screen", {{100, 100}, {200, 130}}, wide, {{0, 72}, {856, 94}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, t);
    ASSERT_GT(frames_until_bubble(ui, style, c.anchor, c.text, 0.01f, 3), 0);
    const auto fills = test::commands_of(ui, DrawTag::Rect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect.rect, c.bubble);
    const auto texts = test::commands_of(ui, DrawTag::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text.pos, (Vec2{c.bubble.min.x + 8, c.bubble.min.y + 4}));
    EXPECT_EQ(texts[0].text.color, t.neutral_content);
  }
}

TEST(UiTooltip, ShowsOnlyWhereThePointerReachesItsAnchor) {
  const Theme t = dark_tokens();
  const Rect anchor{{100, 100}, {200, 130}};
  struct Case {
    const char* name;
    Rect clip;     // the scissor the anchor is drawn in
    bool covered;  // an overlay over the whole screen drawn after it, from the second frame on
    Vec2 pointer;
    bool shows;
  };
  const Case cases[] = {
      {"in view", {{0, 0}, {800, 600}}, false, {150, 115}, true},
      {"the part in view of a half-clipped anchor", {{0, 0}, {800, 115}}, false, {150, 110}, true},
      {"the clipped part of it", {{0, 0}, {800, 115}}, false, {150, 120}, false},
      {"scrolled out of view", {{0, 0}, {800, 90}}, false, {150, 115}, false},
      {"under an overlay drawn after it", {{0, 0}, {800, 600}}, true, {150, 115}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, t);
    test::pointer(ui, c.pointer, PointerPhase::Move);
    bool shown = false;
    for (int n = 1; n <= 10 && !shown; ++n) {
      test::frame(ui, style, [&] {
        ui.push_scissor(c.clip);
        ui.set_last_rect(anchor);
        tooltip_widget(style, ui, "Saves", 0.05f);  // past the first frame, which knows no overlay yet
        ui.pop_scissor();
        if (c.covered) {
          ui.overlay_begin(Rect{{0, 0}, ui.screen});
          ui.overlay_end();
        }
      });
      shown = !test::commands_where(ui, [&](const DrawCmd& d) { return d.tag == DrawTag::Rect && d.rect.color == t.neutral; }).empty();
    }
    EXPECT_EQ(shown, c.shows);
  }
}

TEST(UiTooltip, ATooltipWithItsButtonsTextKeepsItsOwnTimer) {
  // The button animates its hover in the state of its label's id; the tooltip's timer must not share it.
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  test::pointer(ui, {10, 10}, PointerPhase::Move);
  int shown_at = -1;
  for (int n = 1; n <= 140 && shown_at < 0; ++n) {
    test::column_frame(ui, style, [&] {
      btn_widget(style, ui, "Save", {});
      tooltip_widget(style, ui, "Save", 2);
    });
    if (!test::commands_where(ui, [](const DrawCmd& c) { return c.tag == DrawTag::Rect && c.rect.color == dark_tokens().neutral; }).empty())
      shown_at = n;
  }
  EXPECT_NEAR(shown_at, 125, 1);
}

// The centre of the dismiss button's icon after the layout settled.
Vec2 dismiss_centre(const UiContext& ui) {
  const auto icons = test::commands_where(ui, [](const DrawCmd& c) {
    return c.tag == DrawTag::Image && c.image.uv_min == script_icon_cell(ScriptIcon::X, 12)->uv_min;
  });
  if (icons.empty()) return {-1, -1};
  const Rect r = icons.back().image.rect;
  return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2};
}

TEST(UiNotification, DismissSetsTheFlagInTheSameFrameAndTheNextFrameDrawsNothing) {
  set_icon_bindings(true, 5, 1);
  const Theme t = dark_tokens();
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, t);
  bool dismissed = false;
  auto run = [&] {
    test::column_frame(ui, style, [&] {
      notification_widget(style, ui, "saved", "Game saved", dismissed, true, Variant::Success);
    });
  };
  run();
  run();
  const auto tinted = test::commands_where(
      ui, [&](const DrawCmd& c) { return c.tag == DrawTag::Rect && c.rect.color == with_alpha(t.success, 30); });
  EXPECT_EQ(tinted.size(), 1u);
  const Vec2 at = dismiss_centre(ui);
  ASSERT_GT(at.x, 0);
  test::pointer(ui, at, PointerPhase::Down);
  run();
  EXPECT_FALSE(dismissed);
  test::pointer(ui, at, PointerPhase::Up);
  run();
  EXPECT_TRUE(dismissed);
  EXPECT_FALSE(test::commands_of(ui, DrawTag::Text).empty());  // still drawn in the frame it was dismissed
  run();
  EXPECT_TRUE(ui.base_list.commands.empty());
  set_icon_bindings(false, 0, 1);
}

TEST(UiNotification, NotDismissableDeclaresOnlyItsText) {
  set_icon_bindings(true, 5, 1);
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  bool dismissed = false;
  for (int i = 0; i < 2; ++i)
    test::column_frame(ui, style, [&] { notification_widget(style, ui, "n", "Hello", dismissed, false, Variant::Default); });
  EXPECT_TRUE(test::commands_of(ui, DrawTag::Image).empty());
  EXPECT_EQ(test::commands_of(ui, DrawTag::Text).size(), 1u);
  EXPECT_EQ(ui.focus_order.size(), 0u);
  set_icon_bindings(false, 0, 1);
}

TEST(UiBanner, VariantIconsInTheContentColour) {
  set_icon_bindings(true, 5, 1);
  const Theme t = dark_tokens();
  struct Case {
    Variant variant;
    ScriptIcon icon;
    Color colour;
  };
  const Case cases[] = {{Variant::Primary, ScriptIcon::None, 0},
                        {Variant::Error, ScriptIcon::X, t.error_content},
                        {Variant::Success, ScriptIcon::Check, t.success_content},
                        {Variant::Info, ScriptIcon::Dot, t.info_content},
                        {Variant::Default, ScriptIcon::None, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.variant));
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, t);
    bool dismissed = false;
    test::column_frame(ui, style, [&] { banner_widget(style, ui, "b", "Server restarts soon", dismissed, false, c.variant); });
    const auto icons = test::commands_of(ui, DrawTag::Image);
    ASSERT_EQ(icons.size(), c.icon == ScriptIcon::None ? 0u : 1u);
    if (!icons.empty()) {
      EXPECT_EQ(icons[0].image.tint, c.colour);
      EXPECT_EQ(icons[0].image.uv_min, script_icon_cell(c.icon, 16)->uv_min);
    }
    const Color accent = c.variant == Variant::Default ? t.base_200 : variant_colors(t, c.variant).first;
    EXPECT_EQ(test::commands_where(ui, [&](const DrawCmd& d) {
                return d.tag == DrawTag::Rect && d.rect.color == with_alpha(accent, 25);
              }).size(),
              1u);
    EXPECT_TRUE(test::commands_of(ui, DrawTag::Shadow).empty());
  }
  set_icon_bindings(false, 0, 1);
}

}  // namespace
}  // namespace quarlo::ui
