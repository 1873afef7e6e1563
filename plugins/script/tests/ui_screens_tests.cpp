// ui_screens_tests.cpp: the quarlo.ui screen stack, transitions and explicit identities (screens, push,
// pop, transition, each, id), and the namespace as a whole: its names and its Teal declaration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "input_messages.h"
#include "ns/ui/ui_state.h"
#include "script_state.h"
#include "teal_check.h"
#include "ui_game.h"
#include "ui_probe.h"

namespace quarlo::script {
namespace {

using testing::UiGame;

// Run as the body of Game.ui on every frame, while the setup string below runs once, so nav,
// routes and log live in Lua globals that outlast a frame and that the tests can read and change
// by name through eval.
constexpr const char* kTwoScreens =
    "quarlo.ui.screens(nav, routes)";
constexpr const char* kTwoScreensSetup =
    "nav = {'menu'}\n"
    "routes = {\n"
    "  menu = function() if quarlo.ui.button('Start') then log[#log + 1] = 'start' end end,\n"
    "  options = function() if quarlo.ui.button('Back') then log[#log + 1] = 'back' end end,\n"
    "}\n"
    "log = {}";

// The drawn text commands of the last frame with that text.
std::vector<ui::TextCmd> text_commands(UiGame& w, std::string_view text) {
  // A text command holds a start and a length into the draw list's shared text buffer, not the
  // characters, so the state stays held here until the loop is done. The whole slice has to match:
  // "Start" does not find "Restart". Matches keep their draw order.
  UiRead s = read_ui_state(w.g.state().ui.handle);
  std::vector<ui::TextCmd> out;
  for (const ui::DrawCmd& c : s->draw_list.commands) {
    if (c.tag == ui::DrawTag::Text && s->draw_list.text.substr(c.text.start, c.text.len) == text) out.push_back(c.text);
  }
  return out;
}

// Alpha is the top byte of the packed colour: 0xFF000000 gives 255 / 255 = 1.0, and 0x80000000
// gives 128 / 255, about 0.502.
float alpha_of(ui::Color c) { return static_cast<float>(c >> 24) / 255.0f; }

TEST(UiScreens, NavAndRouteFaults) {
  // Pairs a Lua snippet with a part of the message it must raise. Some snippets also fix an order:
  // the routes table lists options first but the message sorts the names, and {'menu', 2} with
  // empty routes reports the bad entry, not the missing route. A route that is not a function
  // counts as absent, hence "(routes: )". The expression 3 > 2 passes a boolean as the name.
  const testing::UiErrorCase cases[] = {
      {"quarlo.ui.screens({}, {})", "quarlo.ui.screens: argument 1 (nav) is empty (push a first screen)"},
      {"quarlo.ui.screens({'x'}, {options = function() end, menu = function() end})",
       "argument 1 (nav) top screen \"x\" has no route (routes: menu, options)"},
      {"quarlo.ui.screens({'menu'}, {menu = 3})", "top screen \"menu\" has no route (routes: )"},
      {"quarlo.ui.screens({'menu', 2}, {})", "argument 1 (nav) entry 2 expected a route name (string), got number"},
      {"quarlo.ui.screens({'menu'}, 'r')", "argument 2 (routes) expected table"},
      {"quarlo.ui.push({'menu'}, 3 > 2)", "quarlo.ui.push: argument 2 (name)"},
      {"quarlo.ui.pop('menu')", "quarlo.ui.pop: argument 1 (nav) expected table"},
      {"quarlo.ui.transition('t', 'yes')", "quarlo.ui.transition: argument 2 (visible) expected boolean, got string"},
      {"quarlo.ui.transition('t', true, {token = 'slow'})", "argument 3 (props) field token"},
      {"quarlo.ui.transition('t', true, {}, 4)", "argument 4 (body)"},
      {"quarlo.ui.each({}, 'id', 5)", "quarlo.ui.each: argument 3 (fn) expected function, got number"},
      {"quarlo.ui.each({{id = 1}, 'x'}, 'id', function() end)", "argument 1 (items) item 2 expected table, got string"},
      {"quarlo.ui.each({{id = 1}, {}}, 'id', function() end)",
       "argument 2 (key) item 2 field id expected a string or number key, got nil"},
      {"quarlo.ui.id({}, function() end)", "quarlo.ui.id: argument 1 (key)"},
      {"quarlo.ui.screens({'m'}, {m = function() error('route broke') end})", "route broke"},
  };
  // One game runs every case in turn, so a scope that a failing call left open would carry over
  // into the cases after it and into the plain text call below.
  testing::DrivenGame g(testing::ui_probe_game());
  testing::expect_ui_errors(g, cases);
  EXPECT_EQ(testing::ui_try(g, "quarlo.ui.text('still fine')"), "ok");  // nothing was left open
  // push and pop work outside Game.ui; the others do not.
  EXPECT_EQ(g.eval("local n = {'a'}; quarlo.ui.push(n, 'b'); return quarlo.ui.pop(n), #n"), "ok: true, 1");
  // eval runs its chunk outside Game.ui, which is why the same call that works in a UI body is
  // refused here.
  EXPECT_NE(g.eval("quarlo.ui.transition('t', true)").find("called outside Game.ui"), std::string::npos);
}

// push can check a name only against routes it knows, and it learns them for a nav table when
// screens is called with that table. The local n is never given to screens, so the misspelt name
// goes in; nav has been, after one frame, so the same name is refused.
TEST(UiScreens, PushChecksNamesOnceScreensSawTheTableAndPopKeepsOneEntry) {
  UiGame w(kTwoScreens, kTwoScreensSetup);
  EXPECT_EQ(w.g.eval("local n = {'menu'}; quarlo.ui.push(n, 'optoins'); return #n"), "ok: 2");  // not seen yet
  w.frames(1);
  EXPECT_NE(w.g.eval("quarlo.ui.push(nav, 'optoins')")
                .find("quarlo.ui.push: argument 2 (name) unknown route \"optoins\" (routes: menu, options)"),
            std::string::npos);
  // The refused push raised its error before changing the list.
  EXPECT_EQ(w.value("#nav"), "1");
  // With one entry left, pop returns false and removes nothing, because screens raises an error on
  // an empty nav.
  EXPECT_EQ(w.g.eval("return quarlo.ui.pop(nav), #nav"), "ok: false, 1");
  EXPECT_EQ(w.g.eval("quarlo.ui.push(nav, 'options'); return quarlo.ui.pop(nav), nav[1], #nav"), "ok: true, menu, 1");
  // Another table, even one made after the first is gone, starts unknown.
  EXPECT_EQ(w.g.eval("collectgarbage(); local n = {'menu'}; quarlo.ui.push(n, 'anything'); return #n"), "ok: 2");
}

TEST(UiScreens, TheFirstFrameRisesAndFadesInOverThreeHundredTwentyMilliseconds) {
  UiGame w(kTwoScreens, kTwoScreensSetup);
  // 30 frames of 1/60 s are 500 ms, well past the 320 ms entrance, so this game supplies the
  // resting position and colour that the fresh one is compared with.
  w.frames(30);
  std::vector<ui::TextCmd> settled = text_commands(w, "Start");
  ASSERT_EQ(settled.size(), 1u);
  // At rest the text has the theme colour's own alpha, with no fade factor left on it.
  EXPECT_FLOAT_EQ(alpha_of(settled[0].color), alpha_of(w.g.state().ui.handle->state.theme().base_content) );

  UiGame fresh(kTwoScreens, kTwoScreensSetup);
  fresh.frames(1);
  std::vector<ui::TextCmd> first = text_commands(fresh, "Start");
  ASSERT_EQ(first.size(), 1u);
  // One frame is 16.7 of 320 ms, t = 0.052. The expected numbers fit a cubic ease-out, 1 - (1 -
  // t)^3 = 0.148, and a rise of 8 px, of which 8 x 0.852 = 6.8 px are still to go.
  EXPECT_NEAR(first[0].pos.y - settled[0].pos.y, 6.8, 0.05);
  float opaque = alpha_of(settled[0].color);
  // Divided by the settled alpha, so the ratio is the fade alone, whatever alpha the theme colour
  // has.
  EXPECT_NEAR(alpha_of(first[0].color) / opaque, 0.148, 0.005);
  fresh.frames(9);  // 10 frames of at most 1/30 s cover 320 ms only when dt is larger: still moving
  // Brings the total to 1 + 9 + 10 = 20 frames, 333 ms, just past the end of the entrance.
  fresh.frames(10);
  std::vector<ui::TextCmd> done = text_commands(fresh, "Start");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_FLOAT_EQ(done[0].pos.y, settled[0].pos.y);
  EXPECT_EQ(done[0].color, settled[0].color);
}

TEST(UiScreens, BackPopsAfterTheTopWasShownAndTheOutgoingScreenTakesNoInput) {
  UiGame w(kTwoScreens, kTwoScreensSetup);
  w.frames(2);
  w.g.eval("quarlo.ui.push(nav, 'options')");
  // Lets the cross-fade to options finish; otherwise Start would still be drawn and the text list
  // would hold both screens.
  w.frames(30);
  ASSERT_EQ(w.texts(), "Back");
  w.g.publish("platform.key", testing::key_bytes(testing::kKeyEscape, true));
  w.frames(1);
  // The pop happens in the very frame that sees Escape go down, with no call to pop in the script.
  EXPECT_EQ(w.value("#nav"), "1");
  // Both drawn while they cross-fade, the incoming one last.
  EXPECT_EQ(w.texts(), "Back|Start");
  w.g.publish("platform.key", testing::key_bytes(testing::kKeyEscape, false));
  w.frames(1);
  // The outgoing button answers neither the pointer nor Enter.
  std::vector<ui::TextCmd> back = text_commands(w, "Back");
  ASSERT_EQ(back.size(), 1u);
  // Both corners are the text's own position, so the click is aimed at a single point on the
  // outgoing button.
  w.click(ui::Rect{back[0].pos, back[0].pos});
  w.key(testing::kKeyEnter);
  // Empty means that neither route's button fired: a press would have added 'back' or 'start'.
  EXPECT_EQ(w.g.take("log"), "");
  w.frames(20);
  EXPECT_EQ(w.texts(), "Start");
  // The screens node is found under the name of the route now on top, so its label follows nav.
  UiNode screens = w.find("screens", "menu");
  EXPECT_EQ(screens.kind, "screens");
}

TEST(UiTransition, FadesInOverItsTokenAndOutAgainAndStopsCallingTheBody) {
  // Two transitions share one flag: 'panel' uses the default motion, and 'still' has from =
  // 'none', so its text may fade but must not move. The globals eased and calls expose the
  // returned value and the number of body runs.
  UiGame w("eased = quarlo.ui.transition('panel', shown, function() calls = calls + 1; quarlo.ui.text('T') end)\n"
           "still = quarlo.ui.transition('still', shown, {from = 'none', token = 'press'}, function() quarlo.ui.text('S') end)",
           "shown = true; calls = 0");
  w.frames(1);
  // After one frame of 1/60 s in a 200 ms motion t = 1/12, and the cubic ease-out gives 1 -
  // (11/12)^3 = 0.2297. The node's value, checked next, is the same number.
  EXPECT_NEAR(std::stod(w.value("eased")), 0.2297, 5e-5);
  EXPECT_NEAR(std::get<double>(w.find("transition", "panel").value), 0.2297, 5e-5);
  std::vector<ui::TextCmd> t = text_commands(w, "T"), s = text_commands(w, "S");
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(s.size(), 1u);
  float still_y = s[0].pos.y;
  w.frames(11);  // 12 frames of 1/60 s: 200 ms
  EXPECT_EQ(w.value("eased"), "1.0");
  w.g.eval("shown = false");
  w.frames(1);
  EXPECT_LT(std::stod(w.value("eased")), 1);
  EXPECT_TRUE(w.texts().find('T') != std::string::npos);  // still drawn while it fades out
  // at(0) throws when S is absent, so this also requires that the shorter text is still drawn in
  // the first frame of its fade-out.
  EXPECT_FLOAT_EQ(text_commands(w, "S").at(0).pos.y, still_y);
  // With the frame above this makes 13 frames, 217 ms, enough for the 200 ms fade-out to reach
  // exactly 0.
  w.frames(12);
  EXPECT_EQ(w.value("eased"), "0.0");
  // Compared with itself two frames later rather than with a fixed count, since a new layout can
  // run a body twice in one frame.
  int calls = std::stoi(w.value("calls"));
  w.frames(2);
  EXPECT_EQ(std::stoi(w.value("calls")), calls);
  EXPECT_EQ(w.texts(), "");
}

TEST(UiEach, RowsAreKeyedByTheirFieldsTextAndKeepTheirFocusWhenReordered) {
  // The ids mix an integer, a float and a string on purpose of coverage: 2.0 must give the key
  // "2", and '3' the key "3". The names are equal, so only the keys can tell the rows apart.
  UiGame w("quarlo.ui.menu('rows', function()\n"
           "  quarlo.ui.each(rows, 'id', function(row, i) seen[#seen + 1] = i; quarlo.ui.menu_item(row.name) end)\n"
           "end)",
           "rows = {{id = 1, name = 'Item'}, {id = 2.0, name = 'Item'}, {id = '3', name = 'Item'}}; seen = {}");
  w.frames(2);
  std::vector<UiNode> all = w.nodes();
  std::vector<std::string> keys;
  for (const UiNode& n : all) {
    if (n.kind == "each") keys.push_back(n.label);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"1", "2", "3"}));
  // The first frame is a new layout, declared twice: once to place it, once to draw it.
  EXPECT_EQ(w.g.take("seen"), "1|2|3|1|2|3|1|2|3");
  auto item_ids = [&] {
    std::vector<uint64_t> ids;
    for (const UiNode& n : w.nodes()) {
      if (n.kind == "menu_item") ids.push_back(n.hit_id);
    }
    return ids;
  };
  std::vector<uint64_t> before = item_ids();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(std::set<uint64_t>(before.begin(), before.end()).size(), 3u);  // one label, three identities
  // Two presses move from the first item to the third, the row that the reordering below brings to
  // the front.
  w.key(testing::kKeyDown);
  w.key(testing::kKeyDown);
  ASSERT_EQ(w.focus(), before[2]);  // the row keyed "3"
  w.g.eval("rows = {rows[3], rows[1], rows[2]}");
  w.frames(2);
  std::vector<uint64_t> after = item_ids();
  // The identity went with the row from the last place to the first, so it depends on the key and
  // not on the position.
  EXPECT_EQ(after[0], before[2]);
  EXPECT_EQ(w.focus(), before[2]);
  EXPECT_TRUE(w.nodes().size() > 0);
}

TEST(UiId, AKeyedScopeGivesTheSameLabelASeparateIdentity) {
  UiGame w("quarlo.ui.id('a', function() quarlo.ui.button('Go') end)\n"
           "quarlo.ui.id('b', function() quarlo.ui.button('Go') end)");
  w.frames(1);
  std::vector<uint64_t> ids;
  for (const UiNode& n : w.nodes()) {
    if (n.kind == "button") ids.push_back(n.hit_id);
  }
  ASSERT_EQ(ids.size(), 2u);
  // The label is the same in both scopes, so the difference can come only from the key given to
  // id.
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(w.find("id", "a").key, "a");
}

// ORDER: the namespace's registration order, by group.
constexpr const char* kUiNames[] = {
    "column", "row", "panel", "spacer", "scroll", "grid", "text", "image",
    "button", "icon_btn", "badge", "chip", "progress", "key", "hints", "list_item", "tab", "card_btn",
    "toggle", "slider", "segmented", "input", "tabs", "changed",
    "card", "sheet", "hud", "disclosure", "banner", "notification",
    "modal", "popover", "tooltip", "dropdown", "context_menu", "menu", "menu_item",
    "screens", "push", "pop", "transition", "each", "id", "request_frame_in", "theme"};

TEST(UiNamespace, HoldsTheFortyFiveNamesAndNothingElse) {
  // Counts the array entries at compile time; the set's size, checked below, then shows that no
  // name is listed twice.
  static_assert(std::size(kUiNames) == 45);
  std::set<std::string> expected(std::begin(kUiNames), std::end(kUiNames));
  ASSERT_EQ(expected.size(), 45u);
  for (int run = 0; run < 2; ++run) {  // a second Lua state around its own UI state holds them too
    testing::DrivenGame g(testing::ui_probe_game());
    // The Lua assert turns an entry that is not a function into an eval error, which then fails
    // the "ok: " check below.
    std::string listed = g.eval("local names = {}\n"
                                "for k, v in pairs(quarlo.ui) do assert(type(v) == 'function'); names[#names + 1] = k end\n"
                                "table.sort(names); return table.concat(names, ' ')");
    ASSERT_TRUE(listed.starts_with("ok: ")) << listed;
    std::set<std::string> present;
    std::string rest = listed.substr(4);
    // Splits at spaces. The last name has no space after it, so end becomes the string's length
    // and at = end + 1 ends the loop.
    for (size_t at = 0; at < rest.size();) {
      size_t end = rest.find(' ', at);
      if (end == std::string::npos) end = rest.size();
      present.insert(rest.substr(at, end - at));
      at = end + 1;
    }
    // Compared in both directions, so a failure names the exact extra or missing function.
    for (const std::string& name : present) EXPECT_TRUE(expected.count(name)) << "unexpected quarlo.ui." << name;
    for (const std::string& name : expected) EXPECT_TRUE(present.count(name)) << "missing quarlo.ui." << name;
  }
}

TEST(UiTeal, AGameOfOverlaysMenusAndScreensChecksAgainstTheDeclarations) {
  testing::GameDir dir;
  std::vector<std::string> problems = testing::check_teal_main(dir, R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
local record Row
   id: integer
   name: string
end
local state = { paused = false, tip = false, level = 1 }
local nav: {string} = { "menu" }
local rows: {Row} = { { id = 1, name = "a" }, { id = 2, name = "b" } }
function Game.update(_dt: number)
   if #nav > 1 and quarlo.ui.pop(nav) then quarlo.ui.push(nav, "options") end
end
function Game.ui()
   quarlo.ui.screens(nav, {
      menu = function()
         quarlo.ui.menu("main", { gap = 1 }, function()
            if quarlo.ui.menu_item("Play", { primary = true, icon = "play", note = "new" }) then
               quarlo.ui.push(nav, "options")
            end
            quarlo.ui.menu_item("Quit", { disabled = true })
         end)
         quarlo.ui.menu("other", function() quarlo.ui.menu_item(3) end)
      end,
      options = function()
         local _changed: boolean = quarlo.ui.dropdown(state, "level", { 1, 2, 3 }, { labels = { "Easy", "Mid", "Hard" } })
         quarlo.ui.tooltip("Difficulty")
         quarlo.ui.popover(state, "tip", { width = 20 }, function() quarlo.ui.text("tip") end)
         quarlo.ui.context_menu(function() quarlo.ui.text("copy") end)
         quarlo.ui.modal(state, "paused", { title = "Paused", width = 40, key = "pause" }, function()
            quarlo.ui.text("paused")
         end)
      end,
   })
   local e: number = quarlo.ui.transition("hint", state.paused, { token = "screen", from = "none" }, function() end)
   e = e + quarlo.ui.transition("hint2", true, function() end)
   quarlo.ui.each(rows, "id", function(row: Row, i: integer) quarlo.ui.text(row.name .. i) end)
   quarlo.ui.id("k", function() quarlo.ui.text("x") end)
end
return Game
)");
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // The opposite of the program above: snippets that the declarations must reject, each for a
  // wrong type or a value outside a fixed set.
  const testing::MisuseCase cases[] = {
      {"a motion token outside the list", "quarlo.ui.transition('t', true, { token = 'slow' })"},
      {"transition returns a number", "local b: boolean = quarlo.ui.transition('t', true)"},
      {"pop returns a boolean", "local n: number = quarlo.ui.pop({})"},
      {"the nav list holds strings", "quarlo.ui.screens({ 1 }, {})"},
      {"dropdown labels are strings", "quarlo.ui.dropdown({}, 'v', { 1 }, { labels = { 1 } })"},
      {"a menu item icon from the set", "quarlo.ui.menu_item('a', { icon = 'heart' })"},
  };
  testing::expect_check_errors_at_their_line(cases);
}

}  // namespace
}  // namespace quarlo::script
