// ui_rows_tests.cpp: the settings row, list items, tabs and card buttons: rows laid out on a bare UI
// state, and the script functions driven with synthetic pointer and key messages through the element tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driven_game.h"
#include "ns/ui/settings_row.h"
#include "ns/ui/ui_state.h"
#include "script_state.h"
#include "teal_check.h"
#include "ui_probe.h"
#include "widget_game.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
using testing::kKeyEnter;
using testing::kKeySpace;
using testing::kKeyTab;
using testing::Widgets;

// Checks the size, drawing, focus and activation of settings rows, hints, key caps, list items,
// tabs and card buttons. The settings row is built straight on a UiState; the others run as script
// code inside a game, with clicks and keys sent to it, and are read back from the recorded nodes,
// the draw commands and the per-name hit counts. Layout is read from the second frame on, so the
// tests run two frames before they look at a rectangle. The last tests cover argument errors and
// the Teal declarations.
constexpr float kUiRowsDt = 1.0f / 60.0f;

// What one frame of a settings row drew, with a stand-in control hashing `control`.
struct RowFrame {
  // The whole row, taken once its box is closed.
  ui::Rect row;
  uint64_t control = 0;
  std::vector<ui::RectCmd> rects;
  std::string texts;
  // One position per text command, in drawing order, so index 0 is the label and index 1 the hint.
  std::vector<ui::Vec2> text_pos;
};

// Runs one complete frame on the given state, so focus and layout carry over from one call to the
// next. `control` is handed to the row first and hashed again inside it; both must give the same
// id for the row to notice its control's focus.
RowFrame settings_row_frame(UiState& s, std::string_view hint, std::string_view control) {
  RowFrame out;
  s.begin_frame({800, 600}, {}, {}, 1, kUiRowsDt);
  ui::UiContext& ctx = *s.ui;
  OpenBox box = open_settings_row(s, "Volume", hint, control).box;
  // Made while the row is open, since ids depend on the scope they are made in, and returned so
  // that a test can focus the control.
  out.control = ctx.make_id(control);
  s.add_focus_stop(out.control, ctx.allocate_rect({100, 20}), false);
  close_box(s, box);
  // Read straight after close_box, while the row is still the last rectangle laid out.
  out.row = s.style.last_rect();
  s.end_frame(nullptr);
  // The commands are read after end_frame, when the frame's drawing is complete.
  for (const ui::DrawCmd& c : s.draw_list.commands) {
    if (c.tag == ui::DrawTag::Rect) out.rects.push_back(c.rect);
    if (c.tag == ui::DrawTag::Text) {
      // A text command holds an offset and a length into one shared buffer. The pieces are joined
      // without a separator, so a label and its hint read "VolumeMaster level".
      out.texts += s.draw_list.text.substr(c.text.start, c.text.len);
      out.text_pos.push_back(c.text.pos);
    }
  }
  return out;
}

TEST(UiSettingsRow, DrawsItsTextsAndIsTintedOnlyWhileItsControlIsFocused) {
  UiState s;
  s.ui->set_text_measure(nullptr);
  RowFrame plain = settings_row_frame(s, "", "slider");
  // The first frame's result is overwritten; the checks look at the second, once the layout has
  // settled.
  plain = settings_row_frame(s, "", "slider");
  EXPECT_FLOAT_EQ(plain.row.height(), 56);
  EXPECT_EQ(plain.texts, "Volume");
  EXPECT_TRUE(plain.rects.empty());  // transparent while the control has no focus

  RowFrame hinted = settings_row_frame(s, "Master level", "slider");
  EXPECT_EQ(hinted.texts, "VolumeMaster level");
  ASSERT_EQ(hinted.text_pos.size(), 2u);
  EXPECT_FLOAT_EQ(hinted.text_pos[1].y - hinted.text_pos[0].y, 18);  // hint 22 px below the block, label 4

  // The row knows its control's id before the control is drawn: focus it and the row is tinted.
  s.ui->set_focus(hinted.control);
  RowFrame focused = settings_row_frame(s, "", "slider");
  ui::Color fill = s.theme().focus_fill;
  ASSERT_FALSE(focused.rects.empty());
  // The low 24 bits hold the colour and are compared apart from the alpha, which the row may
  // lower.
  EXPECT_EQ(focused.rects[0].color & 0xFFFFFFu, fill & 0xFFFFFFu);
  // The tint's alpha is capped at 31 of 255: a fill with alpha 64 would be drawn at 31, one with
  // alpha 20 would stay at 20.
  EXPECT_EQ(ui::alpha_of(focused.rects[0].color), std::min<uint8_t>(ui::alpha_of(fill), 31));
  EXPECT_FLOAT_EQ(focused.rects[0].radii[0], s.theme().radius(2));

  // Another control's focus leaves the row plain.
  RowFrame other = settings_row_frame(s, "", "seg");
  EXPECT_TRUE(other.rects.empty());
}


// Writes the device straight into the game's input state, without an input message. The prompts
// change with the next frame, so callers run one before looking.
void set_device(Widgets& w, Device d) { w.g.state().input.device.device = d; }

// Returns copies in recording order, so a test can keep them across later frames.
std::vector<UiNode> of_kind(Widgets& w, std::string_view kind) {
  std::vector<UiNode> out;
  for (const UiNode& n : w.nodes()) {
    if (n.kind == kind) out.push_back(n);
  }
  return out;
}

// The colour the last frame drew that text in; 0 when it drew none.
ui::Color text_colour(Widgets& w, std::string_view text) {
  UiRead ui = read_ui_state(w.g.state().ui.handle);
  for (const ui::DrawCmd& c : ui->draw_list.commands) {
    // The whole text of a command must match, and the first match wins, so a test should give its
    // widgets distinct labels.
    if (c.tag == ui::DrawTag::Text && ui->draw_list.text.substr(c.text.start, c.text.len) == text) return c.text.color;
  }
  return 0;
}

// The group is anchored by its far corner, 24 px from both screen edges: on a 1280 x 720 screen
// the last hint would end at 1256, 696. Each hint's node carries the caption as its label and the
// caps as its value, and its parent is the "hints" node.
TEST(UiHints, AtTopLevelTheySitInTheBottomRightCornerAndShowTheDevicesCaps) {
  Widgets w("quarlo.ui.hints({{'confirm', 'Select'}, {'back', 'Back'}})");
  w.g.frame();
  w.g.frame();
  std::vector<UiNode> hints = of_kind(w, "hint");
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[0].label, "Select");
  EXPECT_EQ(std::get<std::string>(hints[0].value), "Enter");
  EXPECT_EQ(std::get<std::string>(hints[1].value), "Esc");
  EXPECT_FLOAT_EQ(hints[0].rect.min.y, hints[1].rect.min.y);  // side by side
  EXPECT_FLOAT_EQ(hints[1].rect.min.x - hints[0].rect.max.x, 24);
  ui::Vec2 screen = read_ui_state(w.g.state().ui.handle)->ui->screen;
  EXPECT_FLOAT_EQ(hints[1].rect.max.x, screen.x - 24);
  EXPECT_FLOAT_EQ(hints[1].rect.max.y, screen.y - 24);
  ASSERT_TRUE(hints[0].parent);
  EXPECT_EQ(w.nodes()[*hints[0].parent].kind, "hints");

  set_device(w, Device::Gamepad);
  w.g.frame();
  hints = of_kind(w, "hint");
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(std::get<std::string>(hints[0].value), "A");
  EXPECT_EQ(std::get<std::string>(hints[1].value), "B");

  set_device(w, Device::Touch);
  w.g.frame();
  // A touch device has no caps to show, so the captions go as well: nothing is recorded and
  // nothing is drawn.
  EXPECT_TRUE(w.nodes().empty());
  EXPECT_TRUE(read_ui_state(w.g.state().ui.handle)->draw_list.commands.empty());
}

// The same call inside a column is an ordinary child, so it starts at the column's top left corner
// instead of the screen's bottom right.
TEST(UiHints, InsideALayoutTheyStayInPlace) {
  Widgets w("quarlo.ui.column(function() quarlo.ui.hints({{'menu', 'Pause'}}) end)");
  w.g.frame();
  w.g.frame();
  std::vector<UiNode> hints = of_kind(w, "hint");
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_FLOAT_EQ(hints[0].rect.min.x, 0);
  EXPECT_FLOAT_EQ(hints[0].rect.min.y, 0);
  EXPECT_EQ(std::get<std::string>(hints[0].value), "Tab");
}

TEST(UiHints, MalformedItemsFailBeforeAnythingIsDrawnAndANilHoleEndsTheList) {
  // In the first case item 1 is fine and the fault is in item 2, whose second entry is missing;
  // the message gives both positions.
  const testing::UiErrorCase cases[] = {
      {"quarlo.ui.hints({{'confirm', 'Ok'}, {'back'}})",
       "quarlo.ui.hints: argument 1 (items) item 2 [2] (label) expected string"},
      {"quarlo.ui.hints({'confirm'})", "quarlo.ui.hints: argument 1 (items) item 1 expected {action, label}"},
      {"quarlo.ui.hints({{1, 'Ok'}})", "item 1 [1] (action) expected string"},
      {"quarlo.ui.hints('confirm')", "quarlo.ui.hints: argument 1 (items)"},
      {"quarlo.ui.key()", "quarlo.ui.key: argument 1 (action)"},
  };
  DrivenGame g(testing::ui_probe_game());
  testing::expect_ui_errors(g, cases);
  // The nil at index 2 ends the list, so 'back' is dropped without an error and one hint remains.
  Widgets w("quarlo.ui.hints({{'confirm', 'Ok'}, nil, {'back', 'Back'}})");
  w.g.frame();
  EXPECT_EQ(of_kind(w, "hint").size(), 1u);
}

TEST(UiKey, NavigateOnAKeyboardIsTwoArrowCapsAndTouchDrawsNone) {
  Widgets w("quarlo.ui.row(function() quarlo.ui.key('navigate') end)");
  w.g.frame();
  w.g.frame();
  UiNode key = w.find("key", "navigate");
  EXPECT_FLOAT_EQ(key.rect.height(), 24);
  // The node ends up with the rectangle of the last cap drawn, not of both together.
  EXPECT_FLOAT_EQ(key.rect.min.x, 24);  // the second cap, after the first 24 px one
  // An id of 0 means the caps take no pointer input and no focus.
  EXPECT_EQ(key.hit_id, 0u);

  set_device(w, Device::Touch);
  w.g.frame();
  // Unlike hints, a key without caps still leaves its node behind, with a size of zero.
  key = w.find("key", "navigate");
  EXPECT_FLOAT_EQ(key.rect.width(), 0);
  EXPECT_FLOAT_EQ(key.rect.height(), 0);
}

// hit() counts the frames in which a widget returned true, under the given name. The disabled row
// is selected as well, to show that both flags are recorded and that being selected does not make
// it clickable.
TEST(UiListItem, RowsAreTallerWithASubLineAndADisabledRowIsFadedAndInert) {
  Widgets w("quarlo.ui.column(function()\n"
            "  hit('plain', quarlo.ui.list_item('Plain'))\n"
            "  hit('sub', quarlo.ui.list_item('Sub', {sub = 'second line', icon = 'star'}))\n"
            "  hit('off', quarlo.ui.list_item('Off', {disabled = true, selected = true}))\n"
            "end)");
  w.g.frame();
  w.g.frame();
  UiNode plain = w.find("list_item", "Plain"), sub = w.find("list_item", "Sub"), off = w.find("list_item", "Off");
  EXPECT_FLOAT_EQ(plain.rect.height(), 52);
  EXPECT_FLOAT_EQ(sub.rect.height(), 64);
  EXPECT_TRUE(off.disabled);
  EXPECT_TRUE(off.selected);
  EXPECT_NE(plain.hit_id, 0u);

  // The disabled row's label is drawn in the muted colour at half its alpha.
  EXPECT_EQ(text_colour(w, "Off"), ui::color_fade(w.theme().text_muted, 0.5f));
  EXPECT_EQ(text_colour(w, "Plain"), w.theme().base_content);

  w.click(off.rect);
  EXPECT_EQ(w.hits("off"), 0);
  w.click(plain.rect);
  EXPECT_EQ(w.hits("plain"), 1);
  EXPECT_EQ(w.focus(), plain.hit_id);  // the press focused it
  w.key(kKeyTab);
  EXPECT_EQ(w.focus(), sub.hit_id);
  w.key(kKeyTab);
  EXPECT_EQ(w.focus(), plain.hit_id);  // past the disabled row, round to the first
  // Enter and Space each activate the focused row once, so the count goes from 1 after the click
  // to 3.
  w.key(kKeyEnter);
  w.key(kKeySpace);
  EXPECT_EQ(w.hits("plain"), 3);
  EXPECT_EQ(w.hits("off"), 0);
}

TEST(UiListItem, AFocusedSelectedRowShowsTheFocusFillAndRing) {
  Widgets w("quarlo.ui.column(function() quarlo.ui.list_item('Picked', {selected = true}) end)");
  w.g.frame();
  w.g.frame();
  ui::Theme theme = w.theme();
  // Fetches the rectangles anew on each call, so the same helper sees the frame before the Tab key
  // and the one after it.
  auto has = [&](auto pred) {
    std::vector<ui::RectCmd> rects = w.rects();
    return std::any_of(rects.begin(), rects.end(), pred);
  };
  EXPECT_TRUE(has([&](const ui::RectCmd& r) { return r.color == theme.surface_3; }));
  w.key(kKeyTab);
  UiNode row = w.find("list_item", "Picked");
  ASSERT_EQ(w.focus(), row.hit_id);
  EXPECT_TRUE(has([&](const ui::RectCmd& r) { return r.color == theme.focus_fill; }));
  // The focus fill replaces the selected fill rather than being drawn over it.
  EXPECT_FALSE(has([&](const ui::RectCmd& r) { return r.color == theme.surface_3; }));
  // The ring lies outside the row by its offset plus its own width: with both at 2 px, its
  // rectangle would reach 4 px past each side.
  float g = theme.focus_ring_width + theme.focus_ring_offset;
  EXPECT_TRUE(has([&](const ui::RectCmd& r) {
    return r.border_color == theme.focus_ring && r.border_width == theme.focus_ring_width &&
           r.rect.min.x == row.rect.min.x - g && r.rect.max.y == row.rect.max.y + g;
  }));
}

// The script's own pcall catches the error, so the frame carries on after it. The row has to be
// closed on the way out, or "After" would become its child and be laid out inside it.
TEST(UiListItem, ARowClosesWhenItsTrailingRaisesAndTheErrorReachesTheCaller) {
  Widgets w("quarlo.ui.column(function()\n"
            "  local ok, e = pcall(quarlo.ui.list_item, 'Row', {}, function()\n"
            "    quarlo.ui.button('In')\n"
            "    error('boom')\n"
            "  end)\n"
            "  message = tostring(e)\n"
            "  quarlo.ui.button('After')\n"
            "end)");
  w.g.frame();
  w.g.frame();
  EXPECT_NE(w.g.eval("return message").find("boom"), std::string::npos);
  std::vector<UiNode> nodes = w.nodes();
  UiNode in = w.find("button", "In"), after = w.find("button", "After"), row = w.find("list_item", "Row");
  // A parent is an index into the same frame's node list and may be absent, so both are checked
  // before they are dereferenced.
  ASSERT_TRUE(in.parent && after.parent);
  EXPECT_EQ(nodes[*in.parent].kind, "list_item");
  EXPECT_EQ(nodes[*after.parent].kind, "column");
  EXPECT_GE(after.rect.min.y, row.rect.max.y);  // laid out below the closed row, not inside it
  EXPECT_LT(in.rect.min.y, row.rect.max.y);
}

TEST(UiListItem, TrailingWidgetsSitAtTheRowsEnd) {
  // The column's width is in grid units: 50 units are 400 px. That leaves spare room in the row,
  // so a badge placed right after the label would not reach the right edge.
  Widgets w("quarlo.ui.column({width = 50}, function()\n"
            "  quarlo.ui.list_item('Music', {}, function() quarlo.ui.badge('on') end)\n"
            "end)");
  w.g.frame();
  w.g.frame();
  UiNode row = w.find("list_item", "Music"), badge = w.find("badge", "on");
  EXPECT_FLOAT_EQ(badge.rect.max.x, row.rect.max.x - 16);  // the row's right padding
}

// A disabled tab keeps its selected flag in the node. The click on B changes no count, the click
// on C gives 1, and Enter on C then gives 2.
TEST(UiTab, ASelectedDisabledTabIsRecordedWithBothFlagsAndNeverActivates) {
  Widgets w("quarlo.ui.row(function()\n"
            "  hit('a', quarlo.ui.tab('A', {selected = true}))\n"
            "  hit('b', quarlo.ui.tab('B', {selected = true, disabled = true}))\n"
            "  hit('c', quarlo.ui.tab('C', {icon = 'star'}))\n"
            "end)");
  w.g.frame();
  w.g.frame();
  UiNode a = w.find("tab", "A"), b = w.find("tab", "B"), c = w.find("tab", "C");
  EXPECT_TRUE(a.selected);
  EXPECT_FALSE(a.disabled);
  EXPECT_TRUE(b.selected);
  EXPECT_TRUE(b.disabled);
  EXPECT_FLOAT_EQ(a.rect.height(), 44);
  w.click(b.rect);
  w.click(c.rect);
  EXPECT_EQ(w.hits("b"), 0);
  EXPECT_EQ(w.hits("c"), 1);
  w.key(kKeyEnter);  // C holds the focus from its press
  EXPECT_EQ(w.hits("c"), 2);
}

TEST(UiCardBtn, IsTheToolkitsWidthUnlessGivenAndActivatesOnce) {
  Widgets w("quarlo.ui.row(function()\n"
            "  hit('a', quarlo.ui.card_btn('Campaign', {sub = 'Chapter 2', icon = 'play'}))\n"
            "  hit('b', quarlo.ui.card_btn('Arena', {width = 30}))\n"
            "  hit('c', quarlo.ui.card_btn('Locked', {disabled = true}))\n"
            "end)");
  w.g.frame();
  w.g.frame();
  UiNode a = w.find("card_btn", "Campaign"), b = w.find("card_btn", "Arena"), c = w.find("card_btn", "Locked");
  EXPECT_FLOAT_EQ(a.rect.width(), 160);
  EXPECT_FLOAT_EQ(a.rect.height(), 56);
  // 30 grid units of 8 px; without a width the card is 160 px wide.
  EXPECT_FLOAT_EQ(b.rect.width(), 240);
  EXPECT_TRUE(c.disabled);
  w.click(a.rect);
  w.click(c.rect);
  EXPECT_EQ(w.hits("a"), 1);
  EXPECT_EQ(w.hits("c"), 0);
  w.key(kKeyTab);  // the press on the disabled card left no focus: Campaign, then Arena
  w.key(kKeyTab);
  w.key(kKeySpace);
  EXPECT_EQ(w.hits("b"), 1);
  EXPECT_EQ(w.hits("a"), 1);
}

// Several calls hold two faults to pin down which is reported first. An unknown props field comes
// before a bad trailing argument, a tab's `disabled` before its icon, and a card's `sub` before
// its width. The width 3.3 is refused because it is not a multiple of 0.5.
TEST(UiRows, ArgumentAndPropsFaultsInReadingOrder) {
  const testing::UiErrorCase cases[] = {
      {"quarlo.ui.list_item({})", "quarlo.ui.list_item: argument 1 (label)"},
      {"quarlo.ui.list_item('a', {icon = 'heart', sub = 3})", "field icon: unknown icon \"heart\""},
      {"quarlo.ui.list_item('a', {}, 5)", "quarlo.ui.list_item: argument 3 (trailing)"},
      {"quarlo.ui.list_item('a', {bogus = 1}, 5)", "argument 2 (props)"},
      {"quarlo.ui.tab('a', {icon = 'heart', disabled = 1})", "field disabled"},
      {"quarlo.ui.card_btn('a', {width = 3.3, sub = false})", "field sub"},
      {"quarlo.ui.card_btn('a', {width = 3.3})", "field width"},
  };
  DrivenGame g(testing::ui_probe_game());
  testing::expect_ui_errors(g, cases);
  // eval runs the call outside a frame, where there is no open UI to add the row to.
  EXPECT_NE(g.eval("quarlo.ui.list_item('a')").find("called outside Game.ui"), std::string::npos);
}

// The program is type-checked and not run, so it covers what the declarations accept: the optional
// props, the trailing function and the boolean results used as conditions.
TEST(UiTeal, AGameOfRowsChecksAgainstTheDeclarations) {
  testing::GameDir dir;
  std::vector<std::string> problems = testing::check_teal_main(dir, R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
local picked = 0
function Game.ui()
   quarlo.ui.column(function()
      if quarlo.ui.list_item("Sound", { icon = "volume", sub = "Music and effects", selected = true }, function()
         quarlo.ui.badge("on")
      end) then picked = 1 end
      if quarlo.ui.tab("Video", { selected = picked == 2, icon = "monitor" }) then picked = 2 end
      if quarlo.ui.card_btn("Arena", { sub = "Survive", width = 30, icon = "flame" }) then picked = 3 end
      quarlo.ui.key("confirm")
   end)
   quarlo.ui.hints({ { "confirm", "Select" }, { "back", "Back" } })
end
return Game
)");
  // The message after << is evaluated on failure alone, so front() is not called on an empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // Each case pairs a description with one wrong line of Teal, and the checker must report an
  // error at that very line.
  const testing::MisuseCase cases[] = {
      {"hint items are pairs of strings", "quarlo.ui.hints({ { 'confirm', 2 } })"},
      {"list_item returns a boolean", "local n: number = quarlo.ui.list_item('a')"},
      {"a card's width is a number", "quarlo.ui.card_btn('a', { width = 'wide' })"},
      {"tab props are known fields", "quarlo.ui.tab('a', { closable = true })"},
  };
  testing::expect_check_errors_at_their_line(cases);
}

}  // namespace
}  // namespace quarlo::script
