// ui_tree_tests.cpp: the element tree of a recorded UI frame: nesting, the Lua form, the lookup by
// label with its messages, and the test hooks.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "driven_game.h"
#include "lua_eval.h"
#include "quarlo/handover/handover_slots.h"
#include "quarlo/testing/files.h"
#include "quarlo/testing/temp_dir.h"
#include "ns/ui/tree.h"
#include "ns/ui/ui_state.h"
#include "script_state.h"
#include "test_run.h"
#include "ui_probe.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
using testing::ui_try;

// A Lua snippet that prints a node list as "kind:label[children]" entries.
constexpr const char* kShow =
    "local function show(list) local out = {} for _, n in ipairs(list) do "
    "out[#out + 1] = n.kind .. ':' .. n.label .. (#n.children > 0 and '[' .. show(n.children) .. ']' or '') end "
    "return table.concat(out, ' ') end ";

// Builds the tree afresh, moves it from the Lua stack to the global "tree", and evaluates expr
// with show() in scope. lua_setglobal pops the table, so repeated calls leave the stack level. The
// expression may use tree directly, as in "#tree".
std::string dumped(DrivenGame& g, const std::string& expr = "show(tree)") {
  dump_ui_tree(g.state(), g.lua());
  lua_setglobal(g.lua(), "tree");
  return g.eval(std::string(kShow) + "return " + expr);
}

// Has to run before the frame whose tree is wanted: recording is off by default, and an unrecorded
// frame leaves the tree empty.
void record(DrivenGame& g) {
  testing::register_probe_button(g);
  borrow_ui_state(g.state().ui.handle)->recording = true;
}

TEST(UiTree, WithoutRecordingTheTreeIsEmpty) {
  DrivenGame g(testing::ui_probe_game());
  testing::register_probe_button(g);
  // The UI code itself runs without error, so the empty tree below comes from recording being off.
  EXPECT_EQ(ui_try(g, "quarlo.ui.column(function() quarlo.ui.probe_button('Go') end)"), "ok");
  EXPECT_EQ(dumped(g, "#tree"), "ok: 0");
  EXPECT_FALSE(find_ui_node(g.state(), g.lua(), "Go"));
  // On failure the lookup leaves its message on top of the Lua stack, where a found node would be,
  // so the caller pops it in both cases.
  EXPECT_STREQ(lua_tostring(g.lua(), -1), "no ui element labelled \"Go\" in the last frame (interactive: )");
  lua_pop(g.lua(), 1);
}

TEST(UiTree, ElementsNestAndTheFocusHookMovesFocusNextFrame) {
  DrivenGame g(testing::ui_probe_game());
  record(g);
  // One element stands after the column, so the dump shows siblings at the root as well as inside
  // the box.
  const char* ui = "quarlo.ui.column(function() quarlo.ui.probe_button('Go') quarlo.ui.text('Hi') end) quarlo.ui.text('After')";
  EXPECT_EQ(ui_try(g, ui), "ok");
  EXPECT_EQ(dumped(g), "ok: column:[button:Go text:Hi] text:After");
  EXPECT_EQ(dumped(g, "tostring(tree[1].children[1].focused) .. ' ' .. math.type(tree[1].id)"), "ok: false integer");
  auto refused = focus_by_label(g.state(), "Hi");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "\"Hi\" is a text and takes no focus");
  // The request is only accepted here. The focused flag changes with the frame that follows.
  ASSERT_TRUE(focus_by_label(g.state(), "Go"));
  g.frame();
  EXPECT_EQ(dumped(g, "tostring(tree[1].children[1].focused)"), "ok: true");
  ASSERT_TRUE(find_ui_node(g.state(), g.lua(), "Go"));
  // Takes the found node off the stack and makes it readable from the next script.
  lua_setglobal(g.lua(), "node");
  // The sizes print as 100.0 and 20.0 because rect values are Lua floats.
  EXPECT_EQ(g.eval("return node.kind, #node.children, node.rect.w, node.rect.h"), "ok: button, 0, 100.0, 20.0");
  ASSERT_TRUE(find_ui_node(g.state(), g.lua(), ""));  // the one box with an empty label; no children here
  lua_setglobal(g.lua(), "node");
  EXPECT_EQ(g.eval("return node.kind, #node.children"), "ok: column, 0");
  // Clears the recorded tree at once, without waiting for another frame.
  ui_reset_state(g.state());
  EXPECT_EQ(dumped(g, "#tree"), "ok: 0");
  EXPECT_TRUE(read_ui_state(g.state().ui.handle)->recording);  // a reset keeps recording
}

TEST(UiTree, APlayFileSwitchesRecordingOn) {
  quarlo::testing::TempDir folder{"play"};
  std::filesystem::path play = folder / "play.lua";
  quarlo::testing::write_file(play, "return function(t, frame, game) end\n");
  // The path is set only while the game is being built and cleared right after, so that later
  // games in this process do not start recording too. The text still shows up in the tree
  // afterwards, so the game took the setting when it was created.
  set_play_file_path(play);
  DrivenGame g(testing::ui_probe_game());
  set_play_file_path(std::nullopt);
  EXPECT_EQ(ui_try(g, "quarlo.ui.text('Shown')"), "ok");
  EXPECT_EQ(dumped(g), "ok: text:Shown");
}

// A test file reading a game's UI through quarlo.test: the tree, lookups and their errors, a focus
// refusal and a click that runs two frames.
TEST(UiTree, TestFilesReadTheLastFrameThroughTheHarness) {
  // frames is a Lua global on purpose: the test file reads it to count updates. Two texts share
  // the label "Twice" to make that lookup ambiguous.
  const char* game = R"(local quarlo = require("quarlo")
local Game = {}
frames = 0
function Game.update() frames = frames + 1 end
function Game.ui()
  quarlo.ui.column(function() quarlo.ui.text("Hello") quarlo.ui.text("Twice") quarlo.ui.text("Twice") end)
end
return Game
)";
  // "Hello" refuses the focus but can still be clicked, as a click needs only a place on screen.
  // The last check counts three updates for that one click.
  const char* tests = R"(local t = require("quarlo").test
t.test("tree", function()
  local g = t.load("game.lua")
  t.step(g, 1 / 60)
  local tree = t.ui()
  t.expect_eq(#tree, 1)
  t.expect_eq(tree[1].kind .. " " .. #tree[1].children, "column 3")
  t.expect_eq(t.find("Hello").kind, "text")
  local ok, e = pcall(t.find, "Gone")
  t.expect_eq(e, 'quarlo.test.find: argument 1 (label) no ui element labelled "Gone" in the last frame (interactive: )')
  ok, e = pcall(t.find, "Twice")
  t.expect(e:find('2 ui elements labelled "Twice": text at {x=', 1, true), e)
  ok, e = pcall(t.focus, "Hello")
  t.expect_eq(e, 'quarlo.test.focus: argument 1 (label) "Hello" is a text and takes no focus')
  local before = frames
  t.click("Hello")
  t.expect_eq(frames - before, 3)
end)
)";
  testing::TestRun run({{"game.lua", game}, {"tests/t.lua", tests}}, "tests/t.lua");
  // A failed expectation in the Lua file does not stop this C++ test. It shows up as a result text
  // other than "ok".
  run.run();
  EXPECT_EQ(run.results_text(), "tree: ok");
}

// t.click presses the pointer at a button's centre: the button reports the click, once, and a
// disabled one never does.
TEST(UiTree, TestClickActivatesALabelledButton) {
  // Both counters are globals so that the test file can read them.
  const char* game = R"(local quarlo = require("quarlo")
local Game = {}
clicks, refused = 0, 0
function Game.ui()
  quarlo.ui.column(function()
    if quarlo.ui.button("Go") then clicks = clicks + 1 end
    if quarlo.ui.button("Off", {disabled = true}) then refused = refused + 1 end
  end)
end
return Game
)";
  // Clicking "Off" has to return without an error, since a raised one would fail the Lua test. The
  // extra step at the end would expose a click reported a second time.
  const char* tests = R"(local t = require("quarlo").test
t.test("click", function()
  local g = t.load("game.lua")
  t.step(g, 1 / 60)
  t.click("Go")
  t.click("Off")
  t.step(g, 1 / 60)
  t.expect_eq(clicks .. " " .. refused, "1 0")
end)
)";
  testing::TestRun run({{"game.lua", game}, {"tests/t.lua", tests}}, "tests/t.lua");
  run.run();
  EXPECT_EQ(run.results_text(), "click: ok");
}

// A centred title menu in a fresh test, read and clicked on the first frame it was drawn: its items are
// where the menu is (the frame's layout, not the first guess of it), and one click is one activation,
// the pointer hovering the row before the button goes down.
TEST(UiTree, AFreshTestsFirstClickOnACentredMenuItemActivatesIt) {
  // The align and inset props move the menu away from the top left corner, so a rect taken before
  // the layout was settled would be visibly wrong.
  const char* game = R"(local quarlo = require("quarlo")
local Game = {}
played, hovered_when_pressed = 0, nil
function Game.ui()
  quarlo.ui.column({ inset = "screen", align = "center", gap = 3 }, function()
    quarlo.ui.menu("main", function()
      if quarlo.ui.menu_item("Play", { primary = true }) then played = played + 1 end
      quarlo.ui.menu_item("Quit")
    end)
  end)
end
return Game
)";
  // Only one frame is drawn before the rects are read, and no warm-up frame may be added without
  // losing the point of the test. The final ten frames give a repeated activation time to appear.
  const char* tests = R"(local t = require("quarlo").test
t.test("first frame", function()
  local g = t.load("game.lua")
  t.step(g, 1 / 60)
  local menu, play, quit = t.find("main").rect, t.find("Play").rect, t.find("Quit").rect
  t.expect(menu.x > 100, "the menu is centred")
  for _, row in ipairs({ play, quit }) do
    t.expect_eq(row.x, menu.x, "a row starts with its menu")
    t.expect(row.y >= menu.y and row.y + row.h <= menu.y + menu.h, "a row lies inside its menu")
  end
  t.click("Play")
  t.expect_eq(played, 1, "one click, one activation")
  t.step(g, 10 / 60)
  t.expect_eq(played, 1, "and only one")
end)
)";
  testing::TestRun run({{"game.lua", game}, {"tests/t.lua", tests}}, "tests/t.lua");
  run.run();
  EXPECT_EQ(run.results_text(), "first frame: ok");
}

// A menu whose primary item takes the focus, a dismissable notification and a dropdown.
constexpr const char* kSettingsGame = R"(local quarlo = require("quarlo")
local Game = { lang = "en" }
function Game.ui()
  quarlo.ui.column(function()
    quarlo.ui.menu("m", function() quarlo.ui.menu_item("Back") quarlo.ui.menu_item("Apply", {primary = true}) end)
    gone = quarlo.ui.notification("Saved")
    quarlo.ui.dropdown(Game, "lang", {"en", "fr"}, {labels = {"English", "French"}})
  end)
end
return Game
)";

// t.click reaches a dropdown's rows while its list is open and a notification's dismiss button.
TEST(UiTree, TestClickChoosesADropdownRowAndDismissesANotification) {
  // The dropdown has no label of its own, so it is found by its field name "lang". Its rows are
  // found by the shown labels while the field receives the value: clicking "French" writes "fr".
  // The rows are in the tree only while the list is open.
  const char* tests = R"(local t = require("quarlo").test
t.test("click", function()
  local g = t.load("game.lua")
  t.step(g, 2 / 60)
  local ok, e = pcall(t.find, "French")
  t.expect(not ok, "no row while the list is closed")
  t.click("lang")
  t.expect(t.find("French").kind == "option" and t.find("English").selected, "the rows")
  t.click("French")
  t.expect_eq(g.lang, "fr")
  t.click("dismiss")
  t.expect(gone, "dismissed")
end)
)";
  testing::TestRun run({{"game.lua", kSettingsGame}, {"tests/t.lua", tests}}, "tests/t.lua");
  run.run();
  EXPECT_EQ(run.results_text(), "click: ok");
}

// Every load starts a fresh UI, so a test sees the same UI whatever ran before it: the primary item
// focused, the notification shown and the dropdown closed.
TEST(UiTree, EveryLoadStartsAFreshUi) {
  // The first test changes all that check() looks at: it moves the focus up to "Back", dismisses
  // the notification and opens the list. It then loads the game again, so the reset is proved
  // within one test, and the second test proves it across tests.
  const char* tests = R"(local t = require("quarlo").test
local function check(g)
  t.step(g, 2 / 60)
  t.expect(t.find("Apply").focused, "the primary item is focused")
  t.expect(t.find("Saved").kind == "notification" and not gone, "the notification is shown")
  t.expect(not pcall(t.find, "French"), "the list is closed")
end
t.test("first", function()
  local g = t.load("game.lua")
  check(g)
  t.press("navigate_up", 1 / 60)
  t.step(g, 1 / 60)
  t.expect(t.find("Back").focused, "moved")
  t.click("dismiss")
  t.step(g, 2 / 60)  -- the dropdown moves up into the notification's place
  t.click("lang")
  t.expect(gone and t.find("French"), "dismissed and opened")
  check(t.load("game.lua"))
end)
t.test("second", function() check(t.load("game.lua")) end)
)";
  testing::TestRun run({{"game.lua", kSettingsGame}, {"tests/t.lua", tests}}, "tests/t.lua");
  run.run();
  // Results come one per line in the order the tests were declared.
  EXPECT_EQ(run.results_text(), "first: ok\nsecond: ok");
}

// What the tree shows is what is on screen: a segmented control's options are elements a test clicks
// by label, a closed modal is no element, and a click that cannot land fails saying why.
constexpr const char* kTreeGame = R"(local quarlo = require("quarlo")
local ui = quarlo.ui
local Game = {speed = 1, asking = false, rows = 0}
function Game.ui()
  ui.column({inset = 1, gap = 1}, function()
    ui.segmented(Game, "speed", {options = {0.5, 1, 1.5}, label = "Speed"})
    if ui.button("Ask") then Game.asking = true end
    ui.scroll({height = 8, width = 30}, function()
      for i = 1, 6 do if ui.button("Row " .. i) then Game.rows = Game.rows + 1 end end
    end)
  end)
  ui.modal(Game, "asking", {title = "Sure?"}, function()
    if ui.button("Yes") then Game.asking = false end
  end)
end
return Game
)";

TEST(UiTree, OptionsAreElementsAClosedModalIsNoneAndAClickThatCannotLandFails) {
  // fails() demands both an error and its stated reason. The three reasons are set up in turn:
  // "Row 6" lies beyond the scroll's height, "Row 1" was clickable until the modal opened, and
  // "Ask" falls outside after the view shrinks to 40 high. The modal must be closed before the
  // resize, or "Ask" would be covered as well. The rows count stays at 1 after the refusal, so a
  // refused click has no effect.
  const char* tests = R"(local t = require("quarlo").test
local function fails(label, why)
  local ok, e = pcall(t.click, label)
  t.expect(not ok, label .. " clicked")
  t.expect(tostring(e):find('"' .. label .. '" cannot be clicked: it is ' .. why, 1, true), e)
end
t.test("tree", function()
  local g = t.load("game.lua")
  t.step(g, 2 / 60)
  t.expect_eq(t.find("1.5").kind, "option")
  t.expect(t.find("1").selected, "the current option")
  t.click("1.5")
  t.expect_eq(g.speed, 1.5)
  t.expect(t.find("1.5").selected, "chosen")
  t.expect(not pcall(t.find, "Sure?"), "a closed modal is not in the tree")
  t.click("Row 1")
  t.expect_eq(g.rows, 1)
  fails("Row 6", "clipped by its scroll")
  t.expect_eq(g.rows, 1)
  t.click("Ask")
  t.expect_eq(t.find("Sure?").kind, "modal")
  fails("Row 1", "covered by an overlay")
  t.click("Yes")
  t.step(g, 1 / 60)
  t.expect(not g.asking and not pcall(t.find, "Sure?"), "closed, and gone from the tree")
  t.resize(320, 40)
  t.step(g, 2 / 60)
  fails("Ask", "outside the view")
end)
)";
  testing::TestRun run({{"game.lua", kTreeGame}, {"tests/t.lua", tests}}, "tests/t.lua");
  run.run();
  EXPECT_EQ(run.results_text(), "tree: ok");
}

// A hit of 0 stands for an element that takes no input. The rect is given by its two corners, not
// by position and size.
UiNode node(std::string_view kind, std::string_view label, uint64_t hit, ui::Rect r = {}) {
  return UiNode::make(kind, label, 1, hit, r);
}

TEST(UiTree, LookupByLabelPrefersTheOneInteractiveElement) {
  UiTree one_button;
  one_button.append_node(node("text", "Go", 0));
  one_button.append_node(node("button", "Go", 7));
  one_button.append_node(node("text", "Go", 0));
  // The result is the position in append order, counted from 0. The two texts do not make the
  // label ambiguous, because only the button has a hit id.
  EXPECT_EQ(one_button.find_by_label("Go"), 1u);

  UiTree two_buttons;
  // Two interactive matches cannot be told apart, so the lookup fails and lists all three
  // elements, the text included.
  two_buttons.append_node(node("button", "Go", 7, {{10, 20}, {110, 52}}));
  two_buttons.append_node(node("button", "Go", 8, {{0, 0}, {12.5f, 0.1f}}));
  two_buttons.append_node(node("text", "Go", 0, {{1, 2}, {3, 4}}));
  auto several = two_buttons.find_by_label("Go");
  ASSERT_FALSE(several);
  // Corners are turned into sizes: {10, 20} to {110, 52} reads w=100, h=32. Whole numbers are
  // printed without a fraction.
  EXPECT_EQ(several.error(), "3 ui elements labelled \"Go\": button at {x=10, y=20, w=100, h=32}; "
                             "button at {x=0, y=0, w=12.5, h=0.1}; text at {x=1, y=2, w=2, h=2}");

  UiTree labels;
  // All of these are made as buttons, so it is the hit id and not the kind that decides what
  // counts as interactive.
  for (auto [label, hit] : {std::pair{"A", 1}, std::pair{"B", 2}, std::pair{"A", 3}, std::pair{"A", 4},
                            std::pair{"", 5}, std::pair{"T", 0}}) {
    labels.append_node(node("button", label, hit));
  }
  auto none = labels.find_by_label("Z");
  ASSERT_FALSE(none);
  // The list keeps tree order and leaves out the empty label and "T", whose hit is 0. The two
  // neighbouring "A" entries (3 and 4) appear once, while the earlier "A" before "B" is listed
  // separately.
  EXPECT_EQ(none.error(), "no ui element labelled \"Z\" in the last frame (interactive: A, B, A)");
  EXPECT_EQ(labels.find_by_label("T"), 5u);  // found once: given even though it takes no input
}

TEST(UiTree, TheLuaFormOfANode) {
  // A bare Lua state is enough, as the conversion needs no game.
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  struct Case {
    NodeValue value;
    const char* want;
  };
  // A whole number is handed to Lua as an integer, so 3.0 reads as 3, but 1e15 stays a float
  // although it is whole too. A node without a value gives nil.
  const Case cases[] = {
      {3.0, "integer 3"}, {0.5, "float 0.5"}, {1e15, "float 1e+15"}, {true, "boolean true"},
      {std::string("on"), "string on"}, {std::monostate{}, "nil nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    UiNode n = node("slider", "Volume", 0, {{10, 20}, {110, 52}});
    n.value = c.value;
    ui_node_to_table(L, n);
    lua_setglobal(L, "n");
    // math.type gives nil for a value that is not a number, and type() then supplies the name.
    EXPECT_EQ(testing::eval(L, "return (math.type(n.value) or type(n.value)) .. ' ' .. tostring(n.value)"),
              std::string("ok: ") + c.want);
  }
  // Reads the node left in "n" by the last case. Unlike value, the rect numbers stay floats even
  // when whole, and an unset key is nil.
  EXPECT_EQ(testing::eval(L, "return n.rect.x, n.rect.y, n.rect.w, n.rect.h, n.key, n.disabled, #n.children"),
            "ok: 10.0, 20.0, 100.0, 32.0, nil, false, 0");
  // The checks above use EXPECT, which does not leave the test on failure, so the state is closed
  // in that case too.
  lua_close(L);
}

}  // namespace
}  // namespace quarlo::script
