// Popovers, dropdowns, context menus and modals: placement, close rules, focus trap and their states.
#include <gtest/gtest.h>

#include "quarlo/ui_components/overlays/modal.h"
#include "quarlo/ui_components/overlays/popover.h"
#include "quarlo/ui_components/shared/protocol.h"
#include "quarlo/ui_components/widgets/list_item.h"
#include "quarlo/ui_style/motion.h"
#include "ui_frames.h"

namespace quarlo::ui {
namespace {

struct PopoverRun {
  bool shown = false;
  Rect panel;
};

// One frame: the anchor, then a popover whose body is a fixed spacer of `content` units.
PopoverRun popover_frame(UiContext& ui, StyleCtx& style, const Rect& anchor, bool& open, const PopoverOptions& o,
                         float content) {
  PopoverRun r;
  test::frame(ui, style, [&] {
    ui.set_last_rect(anchor);
    r.shown = popover_begin(style, ui, "menu", open, o);
    if (r.shown) {
      r.panel = ui.overlay_rects.back();
      style.item(ui, content);
      popover_end(style, ui);
    }
  });
  return r;
}

TEST(UiPopover, PlacementBelowFlippedShiftedAndFittedFromTheSecondFrame) {
  struct Case {
    const char* name;
    Rect anchor;
    PopoverOptions o;
    float content;
    Rect first, second;
  };
  const Case cases[] = {
      {"flips above when below would leave the screen", {{10, 560}, {110, 590}}, {}, 88,
       {{10, 356}, {210, 556}}, {{10, 456}, {210, 556}}},
      {"no room either way stays below", {{10, 50}, {110, 80}}, {}, 588, {{10, 84}, {210, 284}}, {{10, 84}, {210, 684}}},
      {"shifted left at the right edge", {{700, 50}, {780, 80}}, {.width = 300}, 88, {{500, 84}, {800, 284}},
       {{500, 84}, {800, 184}}},
      {"wider than the screen", {{700, 50}, {780, 80}}, {.width = 900}, 88, {{0, 84}, {900, 284}}, {{0, 84}, {900, 184}}},
      {"a negative gap overlaps the anchor", {{10, 50}, {110, 80}}, {.x_offset = 5, .gap = -2}, 88,
       {{15, 78}, {215, 278}}, {{15, 78}, {215, 178}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, dark_tokens());
    bool open = true;
    const PopoverRun first = popover_frame(ui, style, c.anchor, open, c.o, c.content);
    const PopoverRun second = popover_frame(ui, style, c.anchor, open, c.o, c.content);
    ASSERT_TRUE(first.shown && second.shown);
    EXPECT_EQ(first.panel, c.first);
    EXPECT_EQ(second.panel, c.second);
  }
}

TEST(UiPopover, ClosesOnAPressOutsideFromTheSecondFrameAndOnEscapeAfterDrawing) {
  const Rect anchor{{10, 50}, {110, 80}};
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  bool open = true;
  test::pointer(ui, {700, 500}, PointerPhase::Down);  // the press that opened it, far away
  EXPECT_TRUE(popover_frame(ui, style, anchor, open, {}, 40).shown);
  test::pointer(ui, {700, 500}, PointerPhase::Up);
  EXPECT_TRUE(popover_frame(ui, style, anchor, open, {}, 40).shown);
  for (Vec2 at : {Vec2{50, 100}, Vec2{50, 60}}) {  // inside the panel, then on the anchor
    test::pointer(ui, at, PointerPhase::Down);
    EXPECT_TRUE(popover_frame(ui, style, anchor, open, {}, 40).shown);
    test::pointer(ui, at, PointerPhase::Up);
    popover_frame(ui, style, anchor, open, {}, 40);
  }
  EXPECT_TRUE(open);
  test::key(ui, kKeyEscape);
  EXPECT_TRUE(popover_frame(ui, style, anchor, open, {}, 40).shown);
  EXPECT_FALSE(open);
  open = true;
  popover_frame(ui, style, anchor, open, {}, 40);
  popover_frame(ui, style, anchor, open, {}, 40);
  test::pointer(ui, {700, 500}, PointerPhase::Down);
  EXPECT_FALSE(popover_frame(ui, style, anchor, open, {}, 40).shown);
  EXPECT_FALSE(open);
  EXPECT_TRUE(ui.base_list.commands.empty());
}

TEST(UiContextMenu, APressOnTheAnchorTogglesItAndAPressInsideKeepsIt) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  const Rect anchor{{10, 50}, {110, 80}};
  bool open = false;
  bool shown = false;
  auto press = [&](Vec2 at) {
    for (PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
      test::pointer(ui, at, phase);
      test::frame(ui, style, [&] {
        ui.set_last_rect(anchor);
        shown = context_menu_begin(style, ui, "ctx", open);
        if (shown) context_menu_end(style, ui);
      });
    }
  };
  press({50, 60});
  EXPECT_TRUE(open);
  EXPECT_TRUE(shown);
  press({50, 90});  // the empty panel is 12 high from its second frame: y 84..96
  EXPECT_TRUE(open);
  press({50, 60});
  EXPECT_FALSE(open);
  EXPECT_FALSE(shown);
}

TEST(UiDropdown, ADropdownKeyedLikeItsButtonLabelKeepsTheButtonsHover) {
  const Theme t = dark_tokens();
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, t);
  bool open = false;
  auto run = [&] {
    test::column_frame(ui, style, [&] {
      if (dropdown_begin(style, ui, "Options", "Options", open, {})) dropdown_end(style, ui);
    });
  };
  for (PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
    test::pointer(ui, {20, 10}, phase);
    run();
  }
  ASSERT_TRUE(open);
  for (int i = 0; i < 12; ++i) run();  // hovering longer than the 120 ms hover takes
  EXPECT_TRUE(open);
  const auto faces = test::commands_where(ui, [&](const DrawCmd& c) {
    return c.tag == DrawTag::Rect && c.rect.rect.min.y == 0 && c.rect.rect.height() == 28;
  });
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].rect.color, t.hover_shade(t.base_300));
  // The button's press reopens nothing twice: a click on it closes the popover again.
  for (PointerPhase phase : {PointerPhase::Down, PointerPhase::Up}) {
    test::pointer(ui, {20, 10}, phase);
    run();
  }
  EXPECT_FALSE(open);
}

struct ModalScreen {
  bool open = false;
  bool with_modal = true;    // the caller still calls modal_begin
  bool focusable_body = true;
  bool shown = false;
  uint64_t yes = 0;  // the body's focus stop
};

void modal_frame(UiContext& ui, StyleCtx& style, ModalScreen& s) {
  test::column_frame(ui, style, [&] {
    ui.add_focus_stop(ui.make_id("A"));
    ui.add_focus_stop(ui.make_id("B"));
    if (!s.with_modal) return;
    s.shown = modal_begin(style, ui, "confirm", s.open, {.title = "Quit?"});
    if (s.shown) {
      s.yes = ui.make_id("Yes");
      if (s.focusable_body) ui.add_focus_stop(s.yes);
      modal_end(style, ui);
    }
  });
}

TEST(UiModal, FocusMovesInAtTheFirstEndAndGoesBackAfterClosing) {
  for (uint64_t before : {uint64_t(0), uint64_t(1)}) {
    SCOPED_TRACE(before);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, dark_tokens());
    ModalScreen s;
    const uint64_t a = ui.make_id("A");
    ui.set_focus(before ? a : 0);
    s.open = true;
    modal_frame(ui, style, s);
    EXPECT_EQ(ui.focus, s.yes);
    s.open = false;
    modal_frame(ui, style, s);
    EXPECT_EQ(ui.focus, before ? a : 0);
  }
}

// Nothing beneath a modal keeps the focus: with nothing of its own to focus, nothing has it until the
// modal closes and gives it back.
TEST(UiModal, WithoutFocusableContentNothingHasTheFocusUntilItClosesAndEscapeClosesAfterDrawing) {
  const Theme t = dark_tokens();
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, t);
  ModalScreen s{.open = true, .focusable_body = false};
  const uint64_t a = ui.make_id("A");
  ui.set_focus(a);
  modal_frame(ui, style, s);
  EXPECT_EQ(ui.focus, 0u);
  const auto scrim = test::commands_where(ui, [&](const DrawCmd& c) {
    return c.tag == DrawTag::Rect && c.rect.rect == Rect{{0, 0}, test::kScreen} && c.rect.color == t.scrim;
  });
  EXPECT_EQ(scrim.size(), 1u);
  test::key(ui, kKeyEscape);
  modal_frame(ui, style, s);
  EXPECT_TRUE(s.shown);
  EXPECT_FALSE(s.open);
  modal_frame(ui, style, s);
  EXPECT_EQ(ui.focus, a);
}

TEST(UiModal, AModalLeftOpenByAScreenThatWentAwaySavesTheFocusAgainWhenReopened) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  ModalScreen s{.open = true};
  ui.set_focus(ui.make_id("A"));
  modal_frame(ui, style, s);
  s.with_modal = false;  // the screen went away with the modal open
  modal_frame(ui, style, s);
  modal_frame(ui, style, s);
  const uint64_t b = ui.make_id("B");
  ui.set_focus(b);
  s.with_modal = true;
  modal_frame(ui, style, s);  // reopened over B
  s.open = false;
  modal_frame(ui, style, s);
  EXPECT_EQ(ui.focus, b);
}

// A dropdown in a short modal: its list reaches below the panel. A press and release on a row down
// there chooses it; the modal does not take that press for one on its scrim.
TEST(UiModal, APressOnAListOpenedFromItsContentIsInsideIt) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  bool open = true, list = true;
  Rect panel, low_row;
  bool chosen = false;
  auto frame = [&] {
    test::frame(ui, style, [&] {
      if (!modal_begin(style, ui, "m", open, {.title = "Pick", .width = 240})) return;
      panel = style.rect_of(ui.make_id("modal-panel")).value_or(Rect{});  // in the modal's scope
      if (dropdown_begin(style, ui, "menu", "Choose", list, {})) {
        for (const char* row : {"One", "Two", "Three", "Four"}) {
          chosen = list_item_widget(style, ui, row, {.height = 44}) && std::string_view(row) == "Four";
          low_row = ui.last_rect;
        }
        dropdown_end(style, ui);
      }
      modal_end(style, ui);
    });
  };
  for (int i = 0; i < 3; ++i) frame();  // the list open, the panels fitted
  ui.set_focus(0);
  const Vec2 at{(low_row.min.x + low_row.max.x) / 2, (low_row.min.y + low_row.max.y) / 2};
  ASSERT_GT(at.y, panel.max.y) << "the row lies below the modal's panel";
  test::pointer(ui, at, PointerPhase::Move);
  frame();
  test::pointer(ui, at, PointerPhase::Down);
  frame();
  EXPECT_TRUE(open) << "not a press on the scrim";
  test::pointer(ui, at, PointerPhase::Up);
  frame();
  EXPECT_TRUE(chosen);
  EXPECT_TRUE(open && list);
}

// A context menu opened from a popover's content, reaching past the popover: a press on it closes
// neither.
TEST(UiPopover, APressOnAMenuOpenedFromItsContentKeepsItOpen) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  bool outer = true, inner = true;
  Rect inner_panel;
  auto frame = [&] {
    test::frame(ui, style, [&] {
      ui.set_last_rect(Rect{{10, 10}, {60, 30}});
      if (!popover_begin(style, ui, "outer", outer, {.width = 100})) return;
      style.item(ui, 20);
      ui.set_last_rect(Rect{{20, 40}, {60, 60}});
      if (popover_begin(style, ui, "inner", inner, {.width = 300})) {
        inner_panel = ui.overlay_rects.back();
        style.item(ui, 120);
        popover_end(style, ui);
      }
      popover_end(style, ui);
    });
  };
  for (int i = 0; i < 3; ++i) frame();
  const Vec2 at{inner_panel.max.x - 10, inner_panel.max.y - 10};  // right of and below the outer panel
  test::pointer(ui, at, PointerPhase::Down);
  frame();
  EXPECT_TRUE(outer);
  EXPECT_TRUE(inner);
  test::pointer(ui, {700, 500}, PointerPhase::Down);  // outside both: both close
  test::pointer(ui, {700, 500}, PointerPhase::Up);
  frame();
  EXPECT_FALSE(outer);
}

TEST(UiModalDeathTest, EndWithoutBeginStops) {
  EXPECT_DEATH(
      {
        UiContext ui;
        StyleCtx style = StyleCtx::create(ui, dark_tokens());
        ui.begin_frame(test::kDt, test::kScreen);
        style.begin_frame(ui);
        modal_end(style, ui);
      },
      "ui_components: modal_end without modal_begin");
}

}  // namespace
}  // namespace quarlo::ui
