// Card buttons, menu rows and the disclosure, on a context fed synthetic pointer records.
#include <gtest/gtest.h>

#include <numbers>

#include "quarlo/ui_components/containers/disclosure.h"
#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/widgets/card_btn.h"
#include "quarlo/ui_components/widgets/menu_item.h"
#include "ui_frames.h"

namespace quarlo::ui {
namespace {

TEST(UiCardBtn, TitleCentredAloneOrAboveItsSubLine) {
  const Theme t = dark_tokens();
  struct Case {
    const char* name;
    CardBtnOptions options;
    float title_y, sub_y;
    bool shadows;
  };
  const Case cases[] = {
      {"no sub", {}, 20, 0, true},
      {"with sub", {.sub = "Second line"}, 9, 31, true},
      {"disabled", {.sub = "Second line", .disabled = true}, 9, 31, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, t);
    test::column_frame(ui, style, [&] {
      ui.add_space(100);
      card_btn_widget(style, ui, "Campaign", c.options);
      EXPECT_EQ(*ui.last_item(), (Rect{{0, 100}, {160, 156}}));
    });
    const auto texts = test::commands_of(ui, DrawTag::Text);
    ASSERT_EQ(texts.size(), c.options.sub.empty() ? 1u : 2u);
    EXPECT_EQ(texts[0].text.pos, (Vec2{14, 100 + c.title_y}));
    EXPECT_EQ(texts[0].text.font, t.label_font);
    const float o = c.options.disabled ? 0.4f : 1.0f;
    EXPECT_EQ(texts[0].text.color, color_fade(t.base_content, o));
    if (!c.options.sub.empty()) {
      EXPECT_EQ(texts[1].text.pos.y, 100 + c.sub_y);
      EXPECT_EQ(texts[1].text.color, color_fade(t.text_muted, o));
    }
    EXPECT_EQ(test::commands_of(ui, DrawTag::Shadow).empty(), !c.shadows);
    const auto body = test::commands_of(ui, DrawTag::Rect);
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0].rect.color, c.options.disabled ? color_fade(t.surface_2, 0.4f) : t.surface_2);
  }
}

TEST(UiMenuItem, TheNoteGivesWayToTheEnterKeycapAtFullFocus) {
  const Theme t = dark_tokens();
  struct Case {
    const char* name;
    MenuItemOptions options;
    bool note_drawn, keycap_drawn;
  };
  const Case cases[] = {
      {"no note", {.state = ForcedState::Idle}, false, false},
      {"note, idle", {.note = "On", .state = ForcedState::Idle}, true, false},
      {"note, focused", {.note = "On", .state = ForcedState::Focused}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, t);
    test::column_frame(ui, style, [&] { menu_item_widget(style, ui, "Sound", c.options); });
    const auto texts = test::commands_of(ui, DrawTag::Text);
    ASSERT_EQ(texts.size(), c.note_drawn ? 2u : 1u);
    EXPECT_EQ(texts[0].text.pos.x, t.space(4));
    EXPECT_EQ(texts[0].text.color, c.keycap_drawn ? t.menu_row_focus_text : t.text_muted);
    if (c.note_drawn) {
      const float ns = t.type_size(1) - 1;
      EXPECT_EQ(texts[1].text.size, ns);
      EXPECT_EQ(texts[1].text.pos.x, 300 - t.space(4) - 2 * ns * 0.5f);
      EXPECT_EQ(texts[1].text.color, t.text_muted);
    }
    const Rect cap{{300 - t.space(4) - 24, 26 - 12}, {300 - t.space(4), 26 + 12}};
    const auto caps = test::commands_where(ui, [&](const DrawCmd& d) { return d.tag == DrawTag::Rect && d.rect.rect == cap; });
    ASSERT_EQ(caps.size(), c.keycap_drawn ? 1u : 0u);
    if (c.keycap_drawn) {
      EXPECT_EQ(caps[0].rect.border_color, t.border_strong);
    }
  }
}

// The label takes the row first; its end holds what the label leaves: the note cut to that room or
// left out, the keycap left out where it does not fit. (Estimated text: 8 units a character, the note's
// 6.5; the label has 268 units in a 300-wide row.)
TEST(UiMenuItem, ALongLabelTakesTheRowBeforeItsNoteAndKeycap) {
  const Theme t = dark_tokens();
  struct Case {
    const char* name;
    float width;
    ForcedState state;
    const char* label_drawn;  // the label's commands joined
    const char* note_drawn;   // "" for none
    size_t keycaps;
  };
  const Case cases[] = {
      {"room for all", 420, ForcedState::Idle, "Continue the saved game", "Ctrl+Shift+C", 0},
      {"the note is cut first", 300, ForcedState::Idle, "Continue the saved game", "Ctrl+Shif|\xE2\x80\xA6", 0},
      {"no room for a few of its characters: no note", 230, ForcedState::Idle, "Continue the saved game", "", 0},
      {"the keycap where it fits", 300, ForcedState::Focused, "Continue the saved game", "", 1},
      {"no keycap where it does not", 230, ForcedState::Focused, "Continue the saved game", "", 0},
      {"only a label wider than the row is cut", 150, ForcedState::Idle, "Continue the |\xE2\x80\xA6", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, t);
    test::frame(ui, style, [&] {
      ui.push_layout(Rect{{0, 0}, {c.width, 600}}, 0);
      menu_item_widget(style, ui, "Continue the saved game", {.note = "Ctrl+Shift+C", .state = c.state});
      ui.pop_layout();
    });
    std::string label, note;
    for (const DrawCmd& d : test::commands_of(ui, DrawTag::Text)) {
      std::string& into = d.text.size == t.type_size(2) ? label : note;
      into += (into.empty() ? "" : "|") + std::string(ui.base_list.text_of(d));
    }
    EXPECT_EQ(label, c.label_drawn);
    EXPECT_EQ(note, c.note_drawn);
    const float e = c.width - t.space(4);
    const Rect cap{{e - 24, 26 - 12}, {e, 26 + 12}};
    EXPECT_EQ(test::commands_where(ui, [&](const DrawCmd& d) { return d.tag == DrawTag::Rect && d.rect.rect == cap; }).size(),
              c.keycaps);
  }
}

TEST(UiMenuItem, ArcadeFocusedRowHasALipAndAMarker) {
  set_icon_bindings(true, 5, 1);
  const Theme t = arcade_tokens();
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, t);
  test::column_frame(ui, style, [&] {
    menu_item_widget(style, ui, "Play", {.state = ForcedState::Focused});
  });
  const auto lips = test::commands_where(
      ui, [&](const DrawCmd& d) { return d.tag == DrawTag::Rect && d.rect.rect.min.y == t.bevel_depth; });
  ASSERT_EQ(lips.size(), 1u);
  EXPECT_EQ(lips[0].rect.color, t.bevel_primary);
  const auto icons = test::commands_of(ui, DrawTag::Image);
  ASSERT_EQ(icons.size(), t.menu_focus_marker ? 2u : 1u);  // the marker, then the Enter cap's icon
  if (t.menu_focus_marker) {
    EXPECT_LT(icons[0].image.rect.max.x, 0);
  }
  set_icon_bindings(false, 0, 1);
}

TEST(UiDisclosure, OpensOnTheClickFrameAndTheChevronTurnsOverThePanelDuration) {
  set_icon_bindings(true, 5, 1);
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  bool open = false;
  bool shown = false;
  Rect heading;
  float rotation = -1;
  int body_items = 0;
  auto run = [&] {
    test::column_frame(ui, style, [&] {
      shown = disclosure_begin(style, ui, "Advanced", open);
      heading = *ui.last_item();
      if (shown) {
        style.text(ui, "Body", StyleTokens{}, StyleProps{});
        ++body_items;
        disclosure_end(style, ui);
      }
    });
    rotation = test::commands_of(ui, DrawTag::Image).at(0).image.rotation;
  };
  run();
  run();  // the heading settles
  EXPECT_FALSE(shown);
  EXPECT_EQ(rotation, 0);
  const Vec2 at{heading.min.x + 4, (heading.min.y + heading.max.y) / 2};
  test::pointer(ui, at, PointerPhase::Down);
  run();
  test::pointer(ui, at, PointerPhase::Up);
  run();
  EXPECT_TRUE(open);
  EXPECT_TRUE(shown);
  EXPECT_EQ(body_items, 1);
  EXPECT_EQ(rotation, 0);
  run();
  EXPECT_GT(rotation, 0);
  EXPECT_LT(rotation, std::numbers::pi_v<float> / 2);
  EXPECT_TRUE(ui.repaint);
  for (int i = 0; i < 13; ++i) run();
  EXPECT_FLOAT_EQ(rotation, std::numbers::pi_v<float> / 2);
  EXPECT_TRUE(ui.focus_order.empty());  // the heading is no focus stop
  set_icon_bindings(false, 0, 1);
}

}  // namespace
}  // namespace quarlo::ui
