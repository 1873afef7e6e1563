// ui_overlays_tests.cpp: quarlo.ui modals, popovers, tooltips, context menus and dropdowns, driven with
// synthetic pointer and key messages and read back through the element tree and the frame's draw list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ns/ui/overlays.h"
#include "ns/ui/ui_state.h"
#include "input_messages.h"
#include "script_state.h"
#include "teal_check.h"
#include "test_run.h"
#include "ui_game.h"
#include "ui_probe.h"

namespace quarlo::script {
namespace {

using testing::UiGame;

// The match is exact float equality and the first hit in w.rects() wins, so a test has to look for
// a width that nothing else in its frame shares. The result is empty when no rectangle fits, and
// callers check that before they use it.
std::optional<ui::Rect> rect_of_width(UiGame& w, float width) {
  for (const ui::RectCmd& r : w.rects()) {
    if (r.rect.width() == width) return r.rect;
  }
  return std::nullopt;
}

// Relies on w.texts() joining the frame's texts with bars. Putting a bar at both ends as well
// makes the search match whole texts only: "2" is found in "1|2|3" but not in "12|3".
bool drawn(UiGame& w, std::string_view text) {
  std::string all = "|" + w.texts() + "|";
  return all.find("|" + std::string(text) + "|") != std::string::npos;
}

// inside counts how often the body ran, not how many frames were drawn, because a frame can be
// declared more than once. changes counts the times quarlo.ui.changed() was true straight after
// the modal, which is how the tests tell a write by the modal from one by the game.
constexpr const char* kModalGame =
    "calls = calls + 1\n"
    "quarlo.ui.modal(state, 'open', {title = 'Pause'}, function() inside = inside + 1; quarlo.ui.text('inside') end)\n"
    "if quarlo.ui.changed() then changes = changes + 1 end";
constexpr const char* kModalSetup = "state = {open = false}; calls = 0; inside = 0; changes = 0";

TEST(UiModal, AClosedModalDrawsNothingAndCallsNoBodyUntilTheGameOpensIt) {
  UiGame w(kModalGame, kModalSetup);
  w.frames(2);
  EXPECT_EQ(w.value("inside"), "0");
  EXPECT_EQ(w.texts(), "");
  EXPECT_FALSE(w.has("modal", "Pause"));  // a closed overlay is not in the tree
  // The field is set from outside the UI code, so the modal opens without writing anything and
  // changes has to stay 0.
  w.g.eval("state.open = true");
  w.frames(1);
  EXPECT_EQ(w.value("inside"), "2");  // the frame it opens in is declared twice: placed, then drawn
  EXPECT_TRUE(drawn(w, "Pause"));
  EXPECT_TRUE(drawn(w, "inside"));
  EXPECT_EQ(std::get<bool>(w.find("modal", "Pause").value), true);
  EXPECT_EQ(w.value("changes"), "0");  // the game opened it: nothing written
}

// Both ways of closing must give the same result: the body runs in the closing frame, the field is
// already false when that frame ends, and the next frame skips the body.
TEST(UiModal, EscapeOrAPressOutsideDrawsItOnceMoreAndThenTheFieldIsFalse) {
  for (bool escape : {true, false}) {
    // back moves off Escape, so Escape reaches the modal itself
    UiGame w(kModalGame, std::string(kModalSetup) + "\nstate.open = true\nquarlo.input.rebind('back', 'f1')");
    w.frames(2);
    // The count is taken as a baseline instead of a fixed number, since the opening frame runs the
    // body more than once.
    int before = std::stoi(w.value("inside"));
    if (escape) {
      w.g.publish("platform.key", testing::key_bytes(testing::kKeyEscape, true));
    } else {
      // The point (2, 2) is in the top left corner, clear of a panel that is centred across the
      // screen.
      w.g.publish("platform.pointer", testing::pointer_bytes(0, 2, 2, 1));
    }
    w.frames(1);
    EXPECT_EQ(std::stoi(w.value("inside")), before + 1) << escape;
    EXPECT_TRUE(drawn(w, "inside")) << escape;
    EXPECT_EQ(w.value("state.open"), "false") << escape;
    EXPECT_EQ(w.value("changes"), "1") << escape;
    w.frames(1);
    EXPECT_FALSE(drawn(w, "inside")) << escape;
    // An unchanged count shows that the body was not called at all, which is stronger than its
    // text being absent from the draw list.
    EXPECT_EQ(std::stoi(w.value("inside")), before + 1) << escape;
  }
}

// Back keeps its Escape binding here, so one key could both close the modal and pop the options
// screen. The modal must take it first. Unlike Escape reaching the modal itself, Back closes it
// without a last drawing.
TEST(UiModal, BackClosesItUndrawnAndPopsNoScreenInThatFrame) {
  UiGame w("quarlo.ui.screens(nav, {menu = function() quarlo.ui.text('menu') end, options = function()\n"
           "  quarlo.ui.modal(state, 'open', {}, function() quarlo.ui.text('inside') end)\n"
           "  if quarlo.ui.changed() then changes = changes + 1 end\n"
           "end})",
           "nav = {'menu', 'options'}; state = {open = true}; changes = 0");
  w.frames(30);
  ASSERT_TRUE(drawn(w, "inside"));
  w.g.publish("platform.key", testing::key_bytes(testing::kKeyEscape, true));
  w.frames(1);
  EXPECT_FALSE(drawn(w, "inside"));
  EXPECT_EQ(w.value("state.open"), "false");
  EXPECT_EQ(w.value("changes"), "1");
  EXPECT_EQ(w.value("#nav"), "2");
  // Escape has to go up before it can count as a new press. The frame that follows also serves as
  // the overlay-free frame that the next key press depends on.
  w.g.publish("platform.key", testing::key_bytes(testing::kKeyEscape, false));
  w.frames(1);
  w.key(testing::kKeyEscape);  // no overlay now or last frame: this one pops
  EXPECT_EQ(w.value("#nav"), "1");
}

// The pcall is in the game code, so the frame goes on after the body fails. A pass where the body
// raises adds 'boom'. A pass where the modal is closed leaves e nil, which tostring and match turn
// into 'none'.
TEST(UiModal, ABodysErrorStillLetsTheModalWriteTheFieldItClosed) {
  UiGame w("local ok, e = pcall(function()\n"
           "  quarlo.ui.modal(state, 'open', {}, function() quarlo.ui.text('inside'); error('boom') end)\n"
           "end)\n"
           "errors[#errors + 1] = tostring(e):match('boom') or 'none'\n"
           "quarlo.ui.text('after')",
           "state = {open = true}; errors = {}\nquarlo.input.rebind('back', 'f1')");
  w.frames(2);
  // Two passes in the first frame and one in the second make three entries. take also empties the
  // list, so the later checks see only what was added since.
  EXPECT_EQ(w.g.take("errors"), "boom|boom|boom");  // the first frame placed, then drawn
  EXPECT_EQ(w.value("state.open"), "true");
  w.g.publish("platform.key", testing::key_bytes(testing::kKeyEscape, true));
  w.frames(1);
  EXPECT_EQ(w.g.take("errors"), "boom");
  EXPECT_EQ(w.value("state.open"), "false");
  EXPECT_TRUE(drawn(w, "after"));  // nothing the modal opened was left open
  w.frames(1);
  EXPECT_EQ(w.g.take("errors"), "none");
}

TEST(UiModal, KeepsTheFocusInsideWhileOpenAndGivesItBackWhenClosed) {
  // The button is declared before the modal, so the press that sets state.open opens the modal in
  // the same pass.
  UiGame w("if quarlo.ui.button('Open') then state.open = true end\n"
           "quarlo.ui.modal(state, 'open', {}, function() quarlo.ui.button('Inside') end)",
           "state = {open = false}\nquarlo.input.rebind('back', 'f1')");
  w.frames(2);
  w.key(testing::kKeyTab);
  // The hit id is kept from before the modal opens, to be compared with the focus after it has
  // closed.
  uint64_t open = w.find("button", "Open").hit_id;
  ASSERT_EQ(w.focus(), open);
  w.key(testing::kKeyEnter);
  EXPECT_EQ(w.value("state.open"), "true");
  EXPECT_EQ(w.focus(), w.find("button", "Inside").hit_id);
  w.key(testing::kKeyTab);  // Tab cannot leave it
  EXPECT_EQ(w.focus(), w.find("button", "Inside").hit_id);
  w.key(testing::kKeyEscape);
  EXPECT_EQ(w.value("state.open"), "false");
  EXPECT_EQ(w.focus(), open);
}

// A "Quit?" modal whose menu's primary item is No focuses No when it opens, whether a menu item had
// the focus (the one that opened it, which gets it back when the modal closes) or nothing had.
TEST(UiModal, ItsMenusPrimaryItemTakesTheFocusWhenItOpens) {
  const char* ui = "quarlo.ui.menu('main', function()\n"
                   "  quarlo.ui.menu_item('Play')\n"
                   "  if quarlo.ui.menu_item('Quit') then state.quit = true end\n"
                   "end)\n"
                   "quarlo.ui.modal(state, 'quit', {title = 'Quit?'}, function()\n"
                   "  quarlo.ui.menu('ask', function() quarlo.ui.menu_item('Yes') quarlo.ui.menu_item('No', {primary = true}) end)\n"
                   "end)";
  for (bool over_focus : {true, false}) {
    SCOPED_TRACE(over_focus ? "opened from the focused Quit" : "opened with nothing focused");
    // strstr returns a pointer into the same literal, at the modal call. The second case therefore
    // runs only the modal part, with no main menu that could hold the focus, and its state starts
    // with quit already true.
    UiGame w(over_focus ? ui : strstr(ui, "quarlo.ui.modal"),
             over_focus ? "state = {quit = false}\nquarlo.input.rebind('back', 'f1')" : "state = {quit = true}");
    w.frames(2);
    uint64_t quit = over_focus ? w.find("menu_item", "Quit").hit_id : 0;
    if (over_focus) {
      // Quit is the second item, and one Down reaches it with no Tab before it.
      w.key(testing::kKeyDown);
      ASSERT_EQ(w.focus(), quit);
      w.key(testing::kKeyEnter);
    }
    ASSERT_EQ(w.value("state.quit"), "true");
    // Yes is declared before No, so the focus landing on No comes from the primary flag and not
    // from the order of the items.
    EXPECT_EQ(w.focus(), w.find("menu_item", "No").hit_id);
    w.frames(2);
    EXPECT_EQ(w.focus(), w.find("menu_item", "No").hit_id);  // it stays
    if (over_focus) {
      w.key(testing::kKeyEscape);
      EXPECT_EQ(w.focus(), quit);
    }
  }
}

// Widths are given in units of 8 px: 10 gives 80 px and 48.5 gives 388 px. Leaving width out gives
// 384 px, while 0 selects the 320 px panel instead of an empty one. The calls pass no body, which
// the modal accepts.
TEST(UiModal, ItsPanelIsTheWidthAskedForAndZeroMeansTheNarrowPanel) {
  struct Case {
    const char* props;
    float width;
  };
  const Case cases[] = {{"{}", 384}, {"{width = 0}", 320}, {"{width = 10}", 80}, {"{width = 48.5}", 388}};
  for (const Case& c : cases) {
    UiGame w(std::string("quarlo.ui.modal(state, 'open', ") + c.props + ")", "state = {open = true}");
    w.frames(2);
    std::optional<ui::Rect> panel = rect_of_width(w, c.width);
    ASSERT_TRUE(panel) << c.props;
    // Equal space on both sides means a left edge at half of what the panel leaves free.
    EXPECT_FLOAT_EQ(panel->min.x, (w.screen().x - c.width) / 2) << c.props;
  }
}

// Each case pairs a Lua snippet with the text its error must carry. The first two put the body
// where the props belong: modal and popover do not let the props be left out before a body, while
// menu and column do.
TEST(UiOverlays, ArgumentAndPropsFaults) {
  const testing::UiErrorCase cases[] = {
      {"quarlo.ui.modal({open = true}, 'open', function() end)", "quarlo.ui.modal: argument 3 (props)"},
      {"quarlo.ui.popover({open = true}, 'open', function() end)", "quarlo.ui.popover: argument 3 (props)"},
      {"quarlo.ui.modal({open = 1}, 'open')", "quarlo.ui.modal: argument 2 (field)"},
      {"quarlo.ui.modal({open = true}, 'open', {width = 3.2})", "quarlo.ui.modal: argument 3 (props) field width"},
      {"quarlo.ui.modal({open = true}, 'open', {}, 5)", "quarlo.ui.modal: argument 4 (body) expected function"},
      {"quarlo.ui.tooltip({})", "quarlo.ui.tooltip: argument 1 (text)"},
      {"quarlo.ui.context_menu(1)", "quarlo.ui.context_menu: argument 1 (body)"},
      {"quarlo.ui.dropdown({}, 'v', {})", "quarlo.ui.dropdown: argument 3 (options) is empty"},
      {"quarlo.ui.dropdown({}, 'v', 'abc')", "quarlo.ui.dropdown: argument 3 (options) expected table"},
      {"quarlo.ui.dropdown({}, 'v', {1, 2}, {labels = {'one'}})",
       "quarlo.ui.dropdown: argument 4 (props) field labels has 1 entries for 2 options"},
      {"quarlo.ui.menu(1, {gap = 'x'})", "quarlo.ui.menu: argument 2 (props)"},
      {"quarlo.ui.menu_item('a', {icon = 'heart'})", "unknown icon \"heart\""},
  };
  // One game runs all the snippets in turn, so anything a failed call left open would carry over
  // into the ones after it.
  testing::DrivenGame g(testing::ui_probe_game());
  testing::expect_ui_errors(g, cases);
  // An error of the body closes what the modal opened and still writes the field it closed.
  std::string r = testing::ui_try(g, "state = {open = true}\n"
                                     "quarlo.ui.modal(state, 'open', {}, function() error('boom') end)\n");
  EXPECT_NE(r.find("boom"), std::string::npos) << r;
  // This runs in the same game as the failing modal above. An "ok" means the error left no
  // container open behind it.
  EXPECT_EQ(testing::ui_try(g, "quarlo.ui.text('after')"), "ok");
}

TEST(UiPopover, FlipsAboveNearTheBottomAndShiftsLeftAtTheRightEdge) {
  // A button with its left edge at x and its top at y, and a popover under it.
  auto placed = [](float x, float y) {
    // Positions come in as pixels and are divided by 8 for the UI's units, so placed(40, 40) asks
    // for top = 5 and a spacer of 5. The row itself starts at the left edge, so a popover at x
    // shows that it anchors to the button and not to the row.
    UiGame w("quarlo.ui.column({top = " + std::to_string(y / 8) + "}, function()\n"
             "  quarlo.ui.row(function() quarlo.ui.spacer(" + std::to_string(x / 8) + "); quarlo.ui.button('A') end)\n"
             "  quarlo.ui.popover(state, 'open', {}, function() quarlo.ui.text('in') end)\n"
             "end)",
             "state = {open = true}");
    w.frames(3);
    // The popover's panel is recognised by its width of 200 px.
    std::optional<ui::Rect> r = rect_of_width(w, 200);
    EXPECT_TRUE(r) << x << " " << y;
    // An ASSERT macro cannot be used in a lambda that returns a value. A missing panel is reported
    // by the EXPECT above, and the empty rectangle lets the test go on without reading an empty
    // optional.
    return r.value_or(ui::Rect{});
  };
  ui::Rect free = placed(40, 40);
  EXPECT_FLOAT_EQ(free.min.x, 40);
  EXPECT_FLOAT_EQ(free.min.y, 40 + 44 + 4);  // 4 px under the 44 px button
  // An empty game is run for one frame only to learn the screen size, which the next two
  // placements are measured from.
  UiGame probe("");
  probe.frames(1);
  ui::Vec2 screen = probe.screen();
  // The 44 px button ends 20 px above the bottom of the screen. After the 4 px gap only 16 px
  // would be left below it, so the popover has to go above.
  ui::Rect low = placed(40, screen.y - 64);
  EXPECT_FLOAT_EQ(low.max.y, screen.y - 64 - 4);  // above the button
  EXPECT_FLOAT_EQ(low.min.x, 40);
  // Starting at the button's left edge, the 200 px panel would end 120 px past the screen. It
  // moves left by that much and keeps its place below the button.
  ui::Rect right = placed(screen.x - 80, 40);
  EXPECT_FLOAT_EQ(right.max.x, screen.x);  // shifted left to end at the edge
  EXPECT_FLOAT_EQ(right.min.y, 88);
}

TEST(UiPopover, APressOutsideClosesItUndrawnWhileAPressOnItsAnchorKeepsIt) {
  // The inner column is the anchor: 40 px from the left and from the top, 40 px wide and 20 px
  // high. It covers x 40 to 80 and y 40 to 60, so a press at (50, 50) is on it.
  UiGame w("quarlo.ui.column({top = 5}, function()\n"
           "  quarlo.ui.row(function() quarlo.ui.spacer(5); quarlo.ui.column({width = 5, height = 2.5}) end)\n"
           "  quarlo.ui.popover(state, 'open', {}, function() quarlo.ui.text('in') end)\n"
           "end)",
           "state = {open = true}");
  w.frames(3);
  ASSERT_TRUE(drawn(w, "in"));
  w.press(50, 50);  // on the anchor
  EXPECT_EQ(w.value("state.open"), "true");
  EXPECT_TRUE(drawn(w, "in"));
  // This point is above the anchor and far to the right of the panel. The popover is gone in the
  // very frame of the press, where a modal would be drawn once more.
  w.g.publish("platform.pointer", testing::pointer_bytes(0, 600, 20, 1));
  w.frames(1);
  EXPECT_EQ(w.value("state.open"), "false");
  EXPECT_FALSE(drawn(w, "in"));
  EXPECT_FALSE(w.has("popover", "open"));
}

TEST(UiTooltip, ShowsAfterTheRestAndStartsOverWhenThePointerLeaves) {
  // The box the tooltip belongs to covers x 0 to 80 and y 40 to 72, so (10, 50) and (20, 52) are
  // inside it and (300, 300) is not.
  UiGame w("quarlo.ui.column({top = 5, width = 10, height = 4}); quarlo.ui.tooltip('Tip')");
  w.frames(2);
  // move runs a frame itself, which is why the counts below are one higher than the number passed
  // to frames.
  w.move(10, 50);
  w.frames(24);  // 25 frames of 1/60 s inside: 0.417 s
  EXPECT_FALSE(drawn(w, "Tip"));
  w.move(20, 52);  // moving inside counts
  w.frames(1);
  EXPECT_TRUE(drawn(w, "Tip"));  // 27 frames: 0.45 s
  EXPECT_TRUE(w.has("tooltip", "Tip"));
  EXPECT_GT(w.find("tooltip", "Tip").rect.width(), 16);  // the bubble's
  w.move(300, 300);
  EXPECT_FALSE(drawn(w, "Tip"));
  w.move(10, 50);
  // With the move that makes 21 frames, or 0.35 s. Had the earlier 27 frames still counted, the
  // tooltip would be showing by now.
  w.frames(20);
  EXPECT_FALSE(drawn(w, "Tip"));
  EXPECT_FALSE(w.has("tooltip", "Tip"));  // a hidden tooltip leaves no element to find
}

TEST(UiContextMenu, FirstInAFrameItAnchorsToTheInnermostBoxAndAPressTogglesIt) {
  // The box is 160 px wide and 80 px high with its top at 40 px. No table or field is passed, so
  // whether the menu is open is not kept in the game's own state.
  UiGame w("quarlo.ui.column({top = 5, width = 20, height = 10}, function()\n"
           "  quarlo.ui.context_menu(function() quarlo.ui.text('Rename') end)\n"
           "end)");
  w.frames(3);
  EXPECT_FALSE(drawn(w, "Rename"));
  w.press(60, 60);
  EXPECT_TRUE(drawn(w, "Rename"));
  std::optional<ui::Rect> panel = rect_of_width(w, 200);
  ASSERT_TRUE(panel);
  // The panel lines up with the box's left edge at 0, not with the pointer at 60.
  EXPECT_FLOAT_EQ(panel->min.x, 0);
  EXPECT_FLOAT_EQ(panel->min.y, 40 + 80 + 4);  // under the box
  w.frames(2);
  EXPECT_TRUE(drawn(w, "Rename"));  // stays open from frame to frame
  w.press(60, 60);
  EXPECT_FALSE(drawn(w, "Rename"));
}

// results tells two signals apart: the dropdown's return value adds 'changed', and
// quarlo.ui.changed() adds 'written'. The globals t, options and props come from each test's
// setup, and props is nil where the setup leaves it out.
constexpr const char* kDropdownGame =
    "local r = quarlo.ui.dropdown(t, 'v', options, props)\n"
    "if r then results[#results + 1] = 'changed' end\n"
    "if quarlo.ui.changed() then results[#results + 1] = 'written' end";

TEST(UiDropdown, TheCurrentOptionIsFoundByItsText) {
  struct Case {
    const char* value;
    const char* shown;
  };
  // What is shown is the option's text, so both 2.0 and the string '2' select the number 2 and
  // show "2". A nil value, or one that matches no option, shows "Choose", and the element then
  // carries no value.
  const Case cases[] = {{"2.0", "2"}, {"'2'", "2"}, {"2", "2"}, {"nil", "Choose"}, {"7", "Choose"}, {"true", "Choose"}};
  for (const Case& c : cases) {
    UiGame w(kDropdownGame, std::string("t = {v = ") + c.value + "}; options = {1, 2, 3}; results = {}");
    w.frames(1);
    EXPECT_TRUE(drawn(w, c.shown)) << c.value << ": " << w.texts();
    UiNode n = w.find("dropdown", "v");
    if (std::string(c.shown) == "Choose") {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(n.value)) << c.value;
    } else {
      EXPECT_EQ(std::get<std::string>(n.value), c.shown) << c.value;
    }
  }
}

// Where the last frame drew `text` last (a point inside its line): over a dropdown's button, its row.
ui::Vec2 text_point(UiGame& w, std::string_view text) {
  // A text command holds only a start and a length into the draw list's shared text buffer, so the
  // text has to be cut out of there to be compared.
  UiRead s = read_ui_state(w.g.state().ui.handle);
  std::optional<ui::Vec2> at;
  for (const ui::DrawCmd& c : s->draw_list.commands) {
    if (c.tag == ui::DrawTag::Text && s->draw_list.text.substr(c.text.start, c.text.len) == text) {
      // Each match replaces the one before, so the last one drawn wins. The small offset moves the
      // point from the line's corner to inside its first letters.
      at = ui::Vec2{c.text.pos.x + 2, c.text.pos.y + 4};
    }
  }
  // The failure is recorded without ending the test, and the point returned lies off the screen,
  // so a click there cannot land on some other element by accident.
  if (!at) ADD_FAILURE() << "\"" << text << "\" not drawn";
  return at.value_or(ui::Vec2{-1, -1});
}

void click_text(UiGame& w, std::string_view text) {
  ui::Vec2 p = text_point(w, text);
  // click takes a rectangle. One with both corners at p leaves no other point to click.
  w.click(ui::Rect{p, p});
}

TEST(UiDropdown, ChoosingWritesTheOptionItselfAndReChoosingReportsNoChange) {
  UiGame w(kDropdownGame,
           "t = {v = 'easy'}; options = {'easy', 'hard'}; props = {labels = {'Easy', 'Hard'}}; results = {}");
  w.frames(2);
  w.click(w.find("dropdown", "v").rect);
  ASSERT_TRUE(drawn(w, "Hard")) << w.texts();
  click_text(w, "Hard");
  // The option 'hard' is stored, not its label 'Hard'.
  EXPECT_EQ(w.value("t.v"), "hard");
  EXPECT_EQ(w.g.take("results"), "changed|written");
  w.frames(1);
  // The button now shows Hard, so Easy could only come from a row of an open list.
  EXPECT_FALSE(drawn(w, "Easy"));  // the list closed
  EXPECT_EQ(std::get<std::string>(w.find("dropdown", "v").value), "Hard");

  w.click(w.find("dropdown", "v").rect);
  // Hard is on the button and in the list at once here. Picking the text drawn last makes this
  // click land on the row and not on the button.
  click_text(w, "Hard");
  EXPECT_EQ(w.value("t.v"), "hard");
  EXPECT_EQ(w.g.take("results"), "written");  // the same option again: written, but no change
}

TEST(UiDropdown, ADisabledDropdownIsNoStopAndDoesNotOpen) {
  UiGame w(kDropdownGame + std::string("\nquarlo.ui.button('After')"),
           "t = {v = 1}; options = {1, 2}; props = {disabled = true}; results = {}");
  w.frames(2);
  UiNode dropdown = w.find("dropdown", "v");
  w.click(dropdown.rect);
  // The button shows 1, so a drawn 2 would mean that the list had opened.
  EXPECT_FALSE(drawn(w, "2"));
  w.key(testing::kKeyTab);
  EXPECT_EQ(w.focus(), w.find("button", "After").hit_id);
  EXPECT_NE(w.focus(), dropdown.hit_id);
}

TEST(UiDropdown, TheFocusStaysOnTheButtonWhenItsLabelChanges) {
  UiGame w(kDropdownGame, "t = {v = 1}; options = {1, 2, 3}; props = {labels = {'One', 'Two', 'Three'}}; results = {}");
  w.frames(2);
  w.key(testing::kKeyTab);
  // The id is taken while the label is One. It must still hold after the label has gone to Three
  // and then to Two, so the button's identity cannot depend on its text.
  uint64_t button = w.find("dropdown", "v").hit_id;
  ASSERT_EQ(w.focus(), button);
  w.key(testing::kKeyEnter);  // Enter on the focused button opens the list
  ASSERT_TRUE(drawn(w, "Three"));
  click_text(w, "Three");
  EXPECT_EQ(w.value("t.v"), "3");
  w.g.eval("t.v = 2");
  w.frames(1);
  EXPECT_EQ(w.find("dropdown", "v").hit_id, button);
  w.key(testing::kKeyTab);
  w.key(testing::kKeyTab);
  EXPECT_EQ(w.focus(), button);  // the one stop of the frame, whatever its label
}

// Choosing from the list with the keyboard or the pointer, or closing it with Escape, gives the focus
// back to the button: in a menu (whose entry item would take it otherwise) and in a plain column (which
// would lose it). The rows are in the element tree while the list is open.
TEST(UiDropdown, ClosingTheListGivesTheFocusBackToItsButton) {
  // The lambdas capture nothing, so they convert to plain function pointers. The two that choose
  // the row leave 2 in t.v, and Escape leaves the 1 that was there.
  struct Road {
    const char* name;
    void (*close)(UiGame& w, const UiNode& row);
    const char* value;  // t.v afterwards
  };
  const Road roads[] = {
      {"Enter on a row", [](UiGame& w, const UiNode&) { w.key(testing::kKeyEnter); }, "2"},
      {"a click on a row", [](UiGame& w, const UiNode& row) { w.click(row.rect); }, "2"},
      {"Escape", [](UiGame& w, const UiNode&) { w.key(testing::kKeyEscape); }, "1"},
  };
  // Each string is the start of a Lua call that the game text below completes with the body
  // function and a closing bracket, so the same content runs in both kinds of container.
  for (const char* box : {"quarlo.ui.menu('m', ", "quarlo.ui.column("}) {
    for (const Road& road : roads) {
      SCOPED_TRACE(std::string(box) + road.name);
      UiGame w(std::string(box) + "function() quarlo.ui.menu_item('Top') " + kDropdownGame + " end)",
               "t = {v = 1}; options = {1, 2}; props = {labels = {'One', 'Two'}}; results = {}");
      w.frames(2);
      uint64_t button = w.find("dropdown", "v").hit_id;
      // The focus is requested directly in the UI state and taken up by the next frame. That
      // avoids key navigation, which could take different steps in a menu and in a column.
      borrow_ui_state(w.g.state().ui.handle)->pending_focus = button;
      w.key(testing::kKeyEnter);  // opens the list
      ASSERT_TRUE(w.has("option", "Two")) << w.texts();
      UiNode row = w.find("option", "Two");
      borrow_ui_state(w.g.state().ui.handle)->pending_focus = row.hit_id;
      w.frames(1);
      // The focus must really be on the row before the list closes, or getting it back on the
      // button would prove nothing.
      ASSERT_EQ(w.focus(), row.hit_id);
      road.close(w, row);
      w.frames(1);
      EXPECT_FALSE(w.has("option", "Two"));  // the list closed
      EXPECT_EQ(w.value("t.v"), road.value);
      EXPECT_EQ(w.focus(), button);
      EXPECT_TRUE(w.find("dropdown", "v").focused);
    }
  }
}

// --- menus -----------------------------------------------------------------------------------------------

TEST(UiMenu, ItemsAreEightPixelsApartAndAPrimaryItemTakesTheFocusFirst) {
  UiGame w("quarlo.ui.menu('main', function()\n"
           "  if quarlo.ui.menu_item('Play') then hits.play = (hits.play or 0) + 1 end\n"
           "  if quarlo.ui.menu_item('Continue', {primary = true, note = 'slot 1'}) then hits.cont = (hits.cont or 0) + 1 end\n"
           "  if quarlo.ui.menu_item('Locked', {disabled = true}) then hits.locked = (hits.locked or 0) + 1 end\n"
           "end)",
           "hits = {}\nquarlo.input.rebind('confirm', 'f2')");
  // No key has been pressed, so the focus on Continue comes from the menu itself, and it passes
  // over Play, which is declared first.
  w.frames(2);
  UiNode play = w.find("menu_item", "Play"), cont = w.find("menu_item", "Continue"), locked = w.find("menu_item", "Locked");
  EXPECT_FLOAT_EQ(cont.rect.min.y - play.rect.max.y, 8);
  EXPECT_FLOAT_EQ(play.rect.height(), 52);
  EXPECT_TRUE(cont.selected);
  EXPECT_TRUE(locked.disabled);
  EXPECT_EQ(w.focus(), cont.hit_id);
  EXPECT_TRUE(w.find("menu_item", "Continue").focused);
  EXPECT_EQ(w.find("menu", "main").kind, "menu");

  // This has to be the key that the setup binds confirm to. Enter is not that key here, yet it
  // still activates a focused item further down.
  constexpr uint16_t kF2 = 0x3B;
  w.key(kF2);  // the confirm action on the focused item
  EXPECT_EQ(w.value("hits.cont"), "1");
  w.key(testing::kKeyUp);
  EXPECT_EQ(w.focus(), play.hit_id);
  w.key(testing::kKeyEnter);
  EXPECT_EQ(w.value("hits.play"), "1");
  w.key(testing::kKeyUp);  // wraps to the last stop: the disabled item is none
  EXPECT_EQ(w.focus(), cont.hit_id);
  // Neither the click nor the Enter after it may reach the disabled item. Its counter is created
  // on the first hit, so it still reads nil.
  w.click(locked.rect);
  w.key(testing::kKeyEnter);
  EXPECT_EQ(w.value("hits.locked"), "nil");
  w.click(play.rect);
  // The earlier Enter gave the first hit and this click gives the second.
  EXPECT_EQ(w.value("hits.play"), "2");
}

TEST(UiMenu, TwoMenusAtOneCallSiteKeepTheirOwnIdentities) {
  // Both menus come from the same call in a loop, so the id passed in is what tells them apart.
  UiGame w("for _, id in ipairs({'left', 'right'}) do quarlo.ui.menu(id, {}, function() quarlo.ui.menu_item('Go') end) end");
  w.frames(1);
  EXPECT_NE(w.find("menu", "left").id, w.find("menu", "right").id);
}

// Overlays drawn past what they were opened in take the pointer there: a dropdown whose list reaches
// below a short modal, a dropdown and a popover in a scroll whose rows lie below its viewport, and a
// dropdown far down the scroll's content, scrolled into view. A choice reaches its dropdown and the
// modal stays open.
constexpr const char* kReachGame =
    "quarlo.ui.column({inset = 3}, function()\n"
    "  quarlo.ui.scroll({height = 12, width = 30}, function()\n"
    "    quarlo.ui.dropdown(s, 'pick', {1, 2, 3, 4, 5, 6}, {labels = {'One', 'Two', 'Three', 'Four', 'Five', 'Six'}})\n"
    "    if quarlo.ui.button('Pop') then s.pop = not s.pop end\n"
    "    quarlo.ui.popover(s, 'pop', {}, function()\n"
    "      quarlo.ui.text('x'); quarlo.ui.text('y'); quarlo.ui.text('z')\n"
    "      if quarlo.ui.button('Deep') then s.hits = s.hits + 1 end\n"
    "    end)\n"
    "    for i = 1, 9 do quarlo.ui.button('Row ' .. i) end\n"
    "    quarlo.ui.dropdown(s, 'low', {1, 2, 3}, {labels = {'Low one', 'Low two', 'Low three'}})\n"
    "    for i = 10, 12 do quarlo.ui.button('Row ' .. i) end\n"
    "  end)\n"
    "end)\n"
    "if s.modal then\n"
    "  quarlo.ui.modal(s, 'open', {title = 'Language', width = 30}, function()\n"
    "    quarlo.ui.dropdown(s, 'lang', {'en', 'fr', 'it'}, {labels = {'English', 'French', 'Italian'}})\n"
    "  end)\n"
    "end";
// s.modal is not set here, so the modal is not declared unless a case sets it. open is already
// true, so it then shows at once.
constexpr const char* kReachSetup = "s = {open = true, lang = 'en', pick = 1, pop = false, hits = 0, low = 1}";

TEST(UiOverlayReach, APointerReachesListsAndPopoversPastTheirModalOrViewport) {
  struct Case {
    const char* name;
    const char* setup;
    const char* opener;  // kind and label of what opens the overlay
    const char* opener_label;
    const char* target_kind;
    const char* target;
    const char* check;   // a Lua expression that holds afterwards
    float notches = 0;   // the wheel turned over the scroll first (down when negative)
  };
  const Case cases[] = {
      {"a list below a short modal", "s.modal = true", "dropdown", "lang", "option", "Italian", "s.lang == 'it' and s.open"},
      {"a list below a scroll's viewport", "", "dropdown", "pick", "option", "Six", "s.pick == 6"},
      {"a popover's button below a scroll's viewport", "", "button", "Pop", "button", "Deep", "s.hits == 1"},
      {"a list in a scrolled scroll", "", "dropdown", "low", "option", "Low three", "s.low == 3", -12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's own setup runs after the shared one, because it changes the table s that the
    // shared one creates.
    UiGame w(kReachGame, std::string(kReachSetup) + "; " + c.setup);
    w.frames(2);
    if (c.notches != 0) {
      const ui::Rect scroll = w.find("scroll", "").rect;
      // The wheel message carries a position 10 px inside the scroll's corner, so that the scroll
      // is what it turns.
      w.g.publish("platform.pointer", testing::pointer_bytes(4, scroll.min.x + 10, scroll.min.y + 10, 0, 0, 0, 0, c.notches));
      w.frames(2);
      const ui::Rect low = w.find("dropdown", "low").rect;
      // The opener must be in view before it is clicked, otherwise a failure would say nothing
      // about the list.
      ASSERT_TRUE(low.min.y >= scroll.min.y && low.max.y <= scroll.max.y) << "scrolled into the viewport";
    }
    w.click(w.find(c.opener, c.opener_label).rect);
    w.frames(2);
    const UiNode target = w.find(c.target_kind, c.target);
    // Checks the premise of the case: if the target ended inside the viewport, the click would
    // pass without testing any reach beyond it.
    EXPECT_GT(target.rect.max.y, w.find("scroll", "").rect.max.y) << "past the viewport";
    w.click(target.rect);
    w.frames(1);
    // check is evaluated as a Lua expression, so "s.lang == 'it' and s.open" covers both the
    // choice and the modal staying open.
    EXPECT_EQ(w.value(c.check), "true") << w.texts();
  }
}

TEST(UiOverlayReach, TestClicksReachThemToo) {
  // The same reaches are tried through the Lua test library, whose clicks name an element by its
  // label. The helper at() clears s and loads the game anew for each test, and calls setup only
  // after that, since loading replaces s and would lose a flag set earlier.
  const char* tests = R"(local t = require("quarlo").test
local function at(setup)
  s = nil
  local g = t.load("game.lua")
  setup()
  t.step(g, 2 / 60)
  return g
end
t.test("modal", function()
  at(function() s.modal = true end)
  t.click("lang")
  t.click("Italian")
  t.expect(s.lang == "it" and s.open, "chosen, the modal open")
end)
t.test("scroll", function()
  at(function() end)
  t.click("pick")
  t.click("Six")
  t.expect_eq(s.pick, 6)
  t.click("Pop")
  t.click("Deep")
  t.expect_eq(s.hits, 1)
end)
t.test("scrolled", function()
  local g = at(function() end)
  local view = t.find("pick").rect
  t.pointer(view.x + 10, view.y + 10)
  t.wheel(-12)
  t.step(g, 3 / 60)
  t.click("low")
  t.click("Low three")
  t.expect_eq(s.low, 3)
end)
)";
  // The setup text is used twice, when the script runs and again in Game.load, so loading the game
  // gives a new s with none of the previous test's choices.
  const std::string game = std::string("local quarlo = require('quarlo')\n") + kReachSetup +
                           "\nlocal Game = {}\nfunction Game.load() " + kReachSetup + " end\nfunction Game.ui()\n" +
                           kReachGame + "\nend\nreturn Game\n";
  testing::TestRun run({{"game.lua", game}, {"tests/t.lua", tests}}, "tests/t.lua");
  run.run();
  // The results are one line for each Lua test, in the order they are declared, so an added or
  // renamed test has to be entered here too.
  EXPECT_EQ(run.results_text(), "modal: ok\nscroll: ok\nscrolled: ok");
}

}  // namespace
}  // namespace quarlo::script
