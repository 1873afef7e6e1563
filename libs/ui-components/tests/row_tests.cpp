// Rows, keycaps, images and icon buttons on a context fed synthetic pointer records.
#include <gtest/gtest.h>

#include <limits>

#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/widgets/icon_btn.h"
#include "quarlo/ui_components/widgets/image.h"
#include "quarlo/ui_components/widgets/keycap.h"
#include "quarlo/ui_components/widgets/list_item.h"
#include "quarlo/ui_style/motion.h"
#include "ui_frames.h"

namespace quarlo::ui {
namespace {

TEST(UiListItem, SelectedIgnoresHoverPressedShrinksAndForcedRowsNeverActivate) {
  const Theme t = dark_tokens();
  struct Case {
    const char* name;
    ListItemOptions options;
    Color fill;
    float scale;
  };
  const Case cases[] = {
      {"selected and hovered", {.state = ForcedState::Hovered, .selected = true}, with_alpha(t.primary, 40), 1},
      {"hovered", {.state = ForcedState::Hovered}, t.hover_tint, 1},
      {"pressed", {.state = ForcedState::Pressed}, t.press_tint, t.pressed_scale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, t);
    bool activated = false;
    for (PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
      test::pointer(ui, {20, 10}, phase);
      test::column_frame(ui, style, [&] { activated |= list_item_widget(style, ui, "Row", c.options); });
    }
    EXPECT_FALSE(activated);
    EXPECT_TRUE(ui.focus_order.empty());
    const auto fills = test::commands_of(ui, DrawTag::Rect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect.color, c.fill);
    EXPECT_NEAR(fills[0].rect.rect.width(), 300 * c.scale, 1e-3f);
    EXPECT_NEAR(fills[0].rect.rect.height(), 28 * c.scale, 1e-3f);
  }
}

TEST(UiListItem, AClickActivatesAndTheLabelSitsAfterTheIcon) {
  set_icon_bindings(true, 5, 1);
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  bool activated = false;
  for (PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
    test::pointer(ui, {20, 10}, phase);
    test::column_frame(ui, style, [&] {
      activated = list_item_widget(style, ui, "Row", {.icon_colour = 0xFF0000FF, .height = 40, .icon = ScriptIcon::Star});
    });
  }
  EXPECT_TRUE(activated);
  const auto icons = test::commands_of(ui, DrawTag::Image);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].image.tint, 0xFF0000FFu);
  const auto texts = test::commands_of(ui, DrawTag::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NEAR(texts[0].text.pos.x, 12 + 0.45f * 40 + 8, 1e-4f);
  EXPECT_EQ(texts[0].text.pos.y, (40 - 16) / 2.0f);
  set_icon_bindings(false, 0, 1);
}

TEST(UiKeycap, WidthsAndKeyHints) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  const Theme t = dark_tokens();
  EXPECT_EQ(keycap_width(ui, t, KeyLabel::of_icon(ScriptIcon::Enter)), 24);
  EXPECT_EQ(keycap_width(ui, t, KeyLabel::of_text("")), 24);
  EXPECT_EQ(keycap_width(ui, t, KeyLabel::of_text("Shift")), 5 * 5.5f + 16);

  const KeyLabel shift[] = {KeyLabel::of_text("Shift")};
  const KeyLabel two[] = {KeyLabel::of_icon(ScriptIcon::ArrowUp), KeyLabel::of_text("Shift")};
  struct Case {
    const char* name;
    std::span<const KeyLabel> keys;
    std::string_view caption;
    float width;
  };
  const Case cases[] = {
      {"one key, no caption", shift, "", 43.5f},
      {"no keys, a caption", {}, "Back", 8 + 4 * 6.5f},
      {"two keys and a caption", two, "Back", 24 + 4 + 43.5f + 8 + 4 * 6.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rect r;
    test::column_frame(ui, style, [&] { r = key_hint_widget(style, ui, c.keys, c.caption); });
    EXPECT_EQ(r.width(), c.width);
    EXPECT_EQ(r.height(), 24);
    EXPECT_EQ(*ui.last_item(), r);
    const auto texts = test::commands_of(ui, DrawTag::Text);
    if (!c.caption.empty()) {
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.back().text.color, t.text_faint);
      EXPECT_EQ(texts.back().text.pos.x, c.width - 4 * 6.5f);
    }
  }
}

TEST(UiKeycap, CapLipAndFadedContentAndNothingAtZeroOpacity) {
  UiContext ui;
  const Theme t = dark_tokens();
  ui.begin_frame(test::kDt, test::kScreen);
  draw_keycap(ui, t, Rect{{0, 0}, {40, 24}}, KeyLabel::of_text("A"), 0);
  EXPECT_TRUE(ui.current_draw_list().commands.empty());
  draw_keycap(ui, t, Rect{{0, 0}, {40, 24}}, KeyLabel::of_text("A"), 0.5f);
  ui.end_frame();
  const auto& cmds = ui.base_list.commands;
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].rect.border_color, color_fade(t.border_strong, 0.5f));
  EXPECT_EQ(cmds[1].rect.rect, (Rect{{1, 24 - 1 - 2}, {39, 23}}));
  EXPECT_EQ(cmds[1].rect.color, color_fade(t.border, 0.5f));
  EXPECT_EQ(cmds[2].tag, DrawTag::Text);
  EXPECT_EQ(cmds[2].text.color, color_fade(t.base_content, 0.5f));
  EXPECT_EQ(cmds[2].text.pos, (Vec2{20 - 2.75f, 12 - 5.5f}));
}

TEST(UiImage, SizesCellsAndFits) {
  const float inf = std::numeric_limits<float>::infinity();
  struct SizeCase {
    ImageOptions o;
    Vec2 want;
  };
  const SizeCase sizes[] = {{{.aspect = 2}, {96, 48}},
                            {{.w = 40, .aspect = 0}, {40, 40}},
                            {{.h = 10, .aspect = inf}, {10, 10}},
                            {{.w = 30, .h = 20, .aspect = 4}, {30, 20}},
                            {{.h = 10, .aspect = 2}, {20, 10}}};
  for (const SizeCase& c : sizes) EXPECT_EQ(image_fit_size(c.o), c.want);

  EXPECT_EQ(atlas_cell_uv(0, 0), (UvRect{0, 0, 1, 1}));
  EXPECT_EQ(atlas_cell_uv(4, 5), (UvRect{0.25f, 0.25f, 0.5f, 0.5f}));
  EXPECT_GE(atlas_cell_uv(4, 16).v_min, 1.0f);

  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  struct FitCase {
    ImageFit fit;
    Rect rect;
    Vec2 uv_min, uv_max;
  };
  const FitCase fits[] = {{ImageFit::Contain, {{0, 25}, {100, 75}}, {0, 0}, {1, 1}},
                          {ImageFit::Cover, {{0, 0}, {100, 100}}, {0.25f, 0}, {0.75f, 1}}};
  for (const FitCase& c : fits) {
    SCOPED_TRACE(static_cast<int>(c.fit));
    Rect r;
    test::column_frame(ui, style, [&] {
      r = draw_fitted_image(style, ui, 7, {.w = 100, .h = 100, .aspect = 2, .fit = c.fit});
    });
    EXPECT_EQ(r, (Rect{{0, 0}, {100, 100}}));
    const auto imgs = test::commands_of(ui, DrawTag::Image);
    ASSERT_EQ(imgs.size(), 1u);
    EXPECT_EQ(imgs[0].image.rect, c.rect);
    EXPECT_EQ(imgs[0].image.uv_min, c.uv_min);
    EXPECT_EQ(imgs[0].image.uv_max, c.uv_max);
    EXPECT_EQ(imgs[0].image.tint, 0xFFFFFFFFu);  // a tint of 0 is white, not transparent
    EXPECT_EQ(imgs[0].image.texture, 7u);
  }
}

TEST(UiIconBtn, DisabledRoundSmallIsAFadedCircleThatNeverActivates) {
  set_icon_bindings(true, 5, 1);
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  const Theme t = dark_tokens();
  bool activated = false;
  for (PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
    test::pointer(ui, {10, 10}, phase);
    test::column_frame(ui, style, [&] {
      activated |= icon_btn_widget(style, ui, "close", ScriptIcon::X,
                                   {.round = true, .disabled = true, .size = ControlSize::Sm, .variant = Variant::Error});
      EXPECT_TRUE(ui.focus_order.empty());
    });
  }
  EXPECT_FALSE(activated);
  const auto fills = test::commands_of(ui, DrawTag::Rect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect.rect, (Rect{{0, 0}, {22, 22}}));
  EXPECT_EQ(fills[0].rect.radii[0], 11);
  EXPECT_EQ(fills[0].rect.color, color_fade(t.error, 0.4f));
  const auto icons = test::commands_of(ui, DrawTag::Image);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].image.tint, color_fade(t.error_content, 0.5f));
  EXPECT_EQ(icons[0].image.rect, (Rect{{5, 5}, {17, 17}}));  // 0.55 x 22 takes the 12 cell
  set_icon_bindings(false, 0, 1);
}

TEST(UiIconBtn, GhostClickActivatesAndDrawsInTheContentColour) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  bool activated = false;
  for (PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
    test::pointer(ui, {10, 10}, phase);
    test::column_frame(ui, style, [&] {
      activated = icon_btn_widget(style, ui, "close", ScriptIcon::X, {.variant = Variant::Ghost});
    });
  }
  EXPECT_TRUE(activated);
  EXPECT_EQ(ui.focus, ui.make_id("close"));
}

}  // namespace
}  // namespace quarlo::ui
