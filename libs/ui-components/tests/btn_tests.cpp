// The push button and the switch, on a context fed synthetic pointer records.
#include <gtest/gtest.h>

#include <algorithm>

#include "quarlo/ui_components/icons/atlas.h"
#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/widgets/btn.h"
#include "quarlo/ui_components/widgets/toggle.h"
#include "quarlo/ui_style/style_ctx.h"
#include "ui_frames.h"

namespace quarlo::ui {
namespace {

const DrawCmd* last_fill(const DrawList& list) {
  for (auto it = list.commands.rbegin(); it != list.commands.rend(); ++it)
    if (it->tag == DrawTag::Rect) return &*it;
  return nullptr;
}

TEST(UiBtn, DisabledIsNoStopNeverActivatesAndFillsAtFortyPercent) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  const Theme t = dark_tokens();
  bool activated = false;
  test::pointer(ui, {20, 15}, PointerPhase::Down);
  test::frame(ui, style, [&] {
    ui.push_layout(Rect{{0, 0}, {300, 600}}, 0);
    activated |= btn_widget(style, ui, "Go", BtnOptions{.disabled = true, .variant = Variant::Primary});
    EXPECT_TRUE(ui.focus_order.empty());
    const DrawCmd* fill = last_fill(ui.base_list);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->rect.color, color_fade(t.primary, 0.4f));
    ui.pop_layout();
  });
  test::pointer(ui, {20, 15}, PointerPhase::Up);
  test::frame(ui, style, [&] {
    ui.push_layout(Rect{{0, 0}, {300, 600}}, 0);
    activated |= btn_widget(style, ui, "Go", BtnOptions{.disabled = true, .variant = Variant::Primary});
    ui.pop_layout();
  });
  EXPECT_FALSE(activated);
}

TEST(UiBtn, ClickActivatesOnReleaseAndAWideButtonSpansTheColumn) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  bool activated = false;
  Rect wide{};
  for (PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
    test::pointer(ui, {20, 15}, phase);
    test::frame(ui, style, [&] {
      ui.push_layout(Rect{{0, 0}, {300, 600}}, 0);
      activated = btn_widget(style, ui, "Go", BtnOptions{.wide = true});
      wide = *ui.last_item();
      ui.pop_layout();
    });
    EXPECT_EQ(activated, phase == PointerPhase::Up);
  }
  EXPECT_EQ(wide.min.x, 0);
  EXPECT_EQ(wide.max.x, 300);
  EXPECT_EQ(wide.height(), 28);
  // Its label stays centred.
  const DrawList& list = ui.base_list;
  const DrawCmd& text = list.commands.back();
  ASSERT_EQ(text.tag, DrawTag::Text);
  const float lw = ui.text_measure->measure(0, "Go", 16).x;
  EXPECT_NEAR(text.text.pos.x + lw / 2, 150, 0.01f);
}

TEST(UiBtn, ArcadeFilledButtonSinksOntoItsLipWhenPressed) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, arcade_tokens());
  const Theme t = arcade_tokens();
  for (Variant v : {Variant::Primary, Variant::Default, Variant::Ghost}) {
    SCOPED_TRACE(static_cast<int>(v));
    Rect rect{};
    test::frame(ui, style, [&] {
      ui.push_layout(Rect{{0, 0}, {300, 600}}, 0);
      btn_widget(style, ui, "Go", BtnOptions{.state = ForcedState::Pressed, .variant = v});
      rect = *ui.last_item();
      ui.pop_layout();
    });
    const auto& cmds = ui.base_list.commands;
    const auto lip = std::find_if(cmds.begin(), cmds.end(), [&](const DrawCmd& c) {
      return c.tag == DrawTag::Rect && c.rect.rect.min.y == rect.min.y + 4;
    });
    if (v == Variant::Ghost) {
      EXPECT_EQ(lip, cmds.end());
      continue;
    }
    ASSERT_NE(lip, cmds.end());
    EXPECT_EQ(lip->rect.color, v == Variant::Primary ? t.bevel_primary : t.bevel_base);
    EXPECT_EQ(lip->rect.rect.width(), rect.width());
    const DrawCmd* face = last_fill(ui.base_list);
    const float cy = (rect.min.y + rect.max.y) / 2 + 4;
    EXPECT_NEAR((face->rect.rect.min.y + face->rect.rect.max.y) / 2, cy, 1e-4f);
    EXPECT_NEAR(face->rect.rect.width(), rect.width() * 0.97f, 1e-3f);
  }
}

TEST(UiBtn, SizesSetHeightLabelSizeAndFont) {
  UiContext ui;
  Theme t = dark_tokens();
  t.label_font = 1;
  StyleCtx style = StyleCtx::create(ui, t);
  struct Case {
    ControlSize size;
    float height, label;
    uint32_t font;
  };
  const Case cases[] = {{ControlSize::Md, 28, 16, 0}, {ControlSize::Sm, 22, 14, 0},
                        {ControlSize::Lg, 36, 18, 0}, {ControlSize::Xl, 44, 14, 1}};
  for (const Case& c : cases) {
    test::frame(ui, style, [&] {
      btn_widget(style, ui, "Go", BtnOptions{.size = c.size});
      EXPECT_EQ(ui.last_item()->height(), c.height);
      const DrawCmd& text = ui.base_list.commands.back();
      EXPECT_EQ(text.text.size, c.label);
      EXPECT_EQ(text.text.font, c.font);
    });
  }
}

TEST(UiBtn, AnIconSitsBeforeTheLabelInTheContentColour) {
  set_icon_bindings(true, 5, 1);
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  const Theme t = dark_tokens();
  test::column_frame(ui, style, [&] {
    btn_widget(style, ui, "Go", BtnOptions{.variant = Variant::Primary, .icon = ScriptIcon::Play});
    EXPECT_EQ(ui.last_item()->width(), 16 + 6 + 16 + 2 * 14);  // icon space, label, insets
  });
  const auto icons = test::commands_of(ui, DrawTag::Image);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].image.rect, (Rect{{14, 6}, {30, 22}}));
  EXPECT_EQ(icons[0].image.tint, t.primary_content);
  EXPECT_EQ(icons[0].image.uv_min, script_icon_cell(ScriptIcon::Play, 16)->uv_min);
  EXPECT_EQ(test::commands_of(ui, DrawTag::Text).at(0).text.pos.x, 14 + 22);
  set_icon_bindings(false, 0, 1);
}

TEST(UiToggle, AnEmptyLabelIs44WideFlipsOnTheClickFrameAndDisabledIgnoresClicks) {
  for (bool disabled : {false, true}) {
    SCOPED_TRACE(disabled);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, dark_tokens());
    const Theme t = dark_tokens();
    bool value = false;
    bool changed = false;
    for (PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
      test::pointer(ui, {10, 10}, phase);
      test::frame(ui, style, [&] {
        ui.push_layout(Rect{{0, 0}, {300, 600}}, 0);
        changed = toggle_widget(style, ui, "", value, disabled);
        EXPECT_EQ(ui.last_item()->width(), 44);
        ui.pop_layout();
      });
    }
    EXPECT_EQ(changed, !disabled);
    EXPECT_EQ(value, !disabled);
    // Track then knob; the frame of the click already draws the new state.
    const auto& cmds = ui.base_list.commands;
    ASSERT_GE(cmds.size(), 2u);
    const DrawCmd& track = cmds[cmds.size() - 2];
    const DrawCmd& knob = cmds.back();
    if (disabled) {
      EXPECT_EQ(track.rect.color, with_alpha(t.base_300, 120));
      EXPECT_EQ(knob.rect.color, t.base_100);
    } else {
      EXPECT_EQ(track.rect.color, t.primary);
      EXPECT_EQ(knob.rect.rect.min.x, 44 - 3 - 18);
    }
  }
}

}  // namespace
}  // namespace quarlo::ui
