// test_mode_tests.cpp: test mode through the script plugin's hooks: the runner's frame accounting, the
// prelude's checks and expectations, synthetic input and name resolution, the fresh state of every
// load, and each test's own save folder.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>
#include <fstream>

#include "quarlo/payloads/platform_events.h"
#include "plugin_state.h"
#include "quarlo/testing/temp_dir.h"
#include "synthetic_input.h"
#include "test_run.h"
#include "testmode.h"

namespace quarlo::script {
namespace {

using testing::TestRun;
namespace fs = std::filesystem;

// A game that marks every callback in the global trace; `fail_at` (a global) makes that frame's update fail.
constexpr const char* kTestModeGame = R"(local quarlo = require("quarlo")
local Game = {}
function Game.load() trace[#trace + 1] = "load" end
function Game.update(dt)
  local f = quarlo.time.frame()
  if f == fail_at then error("boom at " .. f) end
  trace[#trace + 1] = "u" .. f
end
function Game.input(e) trace[#trace + 1] = e.kind .. ":" .. e.key .. ":" .. tostring(e.down) end
function Game.text(s) trace[#trace + 1] = "text:" .. s end
return Game
)";

// The test file: its header, then the case's body.
std::string test_file(const std::string& body) {
  return "local t = require('quarlo').test\ntrace = {}\nlocal function mark(s) trace[#trace + 1] = s end\n" + body;
}

TestRun run_of(const std::string& body) {
  return TestRun({{"game.lua", kTestModeGame}, {"tests/t.lua", test_file(body)}}, "tests/t.lua");
}

TEST(TestModeRunner, FrameAccounting) {
  struct Case {
    const char* name;
    std::string body;
    std::string trace;    // per host frame, " | " between frames
    std::string results;
    int host_frames;
  } cases[] = {
      {"no tests: done at the first host frame, no game frame", "", "-", "", 1},
      {"tests that never step all end in the first host frame",
       "t.test('A', function() mark('A') end)\nt.test('B', function() mark('B') error('no') end)\n"
       "t.test('C', function() mark('C') end)\n",
       "A B C", "A: ok\nB: FAIL tests/t.lua:5: no\nC: ok", 1},
      {"n frames on n host frames, resumed in the last",
       "t.test('A', function() local g = t.load('game.lua') mark('A') t.step(g, 3 / 60) mark('A-end') end)\n"
       "t.test('B', function() mark('B') end)\n",
       "load A | u1 | u2 | u3 A-end B", "A: ok\nB: ok", 4},
      {"a failing frame skips the rest; the next test starts a host frame later",
       "fail_at = 3\n"
       "t.test('A', function() local g = t.load('game.lua') t.step(g, 10 / 60) mark('never') end)\n"
       "t.test('B', function() mark('B') end)\n",
       "load | u1 | u2 | - | B", "A: FAIL game.lua:6: boom at 3\nB: ok", 5},
      {"bad yields fail with the yield message",
       "t.test('frac', function() coroutine.yield({}, 2.5) end)\n"
       "t.test('zero', function() coroutine.yield({}, 0) end)\n"
       "t.test('none', function() coroutine.yield() end)\n"
       "t.test('ok', function() mark('ok') end)\n",
       "ok",
       "frac: FAIL tests/t.lua: a test function yielded outside quarlo.test.step\n"
       "zero: FAIL tests/t.lua: a test function yielded outside quarlo.test.step\n"
       "none: FAIL tests/t.lua: a test function yielded outside quarlo.test.step\nok: ok",
       1},
      {"a test registered by a test runs in its turn",
       "t.test('A', function() t.test('C', function() mark('C') end) mark('A') end)\n"
       "t.test('B', function() mark('B') end)\n",
       "A B C", "A: ok\nB: ok\nC: ok", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun run = run_of(c.body);
    EXPECT_EQ(run.run(), c.host_frames);
    EXPECT_EQ(run.trace_text(), c.trace);
    EXPECT_EQ(run.results_text(), c.results);
  }
}

TEST(TestModeRunner, ResultsCarryTheRegisteredLine) {
  TestRun run = run_of("\n\nt.test('A', function() end)\n");
  run.run();
  ASSERT_EQ(run.runner().results.size(), 1u);
  EXPECT_EQ(run.runner().results[0].line, 6u);
}

TEST(TestModeRunner, AFileThatCannotStartEndsTheRunWithItsMessage) {
  TestRun run({{"tests/t.lua", "local t = require('quarlo').test\nt.step({}, 1)\n"}}, "tests/t.lua");
  EXPECT_EQ(run.run(), 1);
  EXPECT_TRUE(run.runner().results.empty());
  EXPECT_EQ(run.runner().start_error.value_or(""), "tests/t.lua:2: quarlo.test.step: called outside a test function");
}

}  // namespace
}  // namespace quarlo::script

namespace quarlo::script {
namespace {

// One test per line from file line 4 on; each line's failure (or ok) is one result.
TEST(TestModePrelude, ChecksAndExpectations) {
  TestRun run = run_of(
      "t.test('neg', function() t.step({}, -1) end)\n"                       // 4
      "t.test('max', function() t.step({}, 279621) end)\n"                   // 5
      "t.test('longest press', function() t.press('a', 279620) end)\n"       // 6
      "t.test('string', function() t.step({}, '1') end)\n"                   // 7
      "t.test('game', function() t.step(5, 1) end)\n"                        // 8
      "t.test('float id', function() t.touch(1.5, 0, 0, true) end)\n"        // 9
      "t.test('mouse id', function() t.touch(0, 0, 0, true) end)\n"          // 10
      "t.test('stick', function() t.stick('up', 0, 0) end)\n"                // 11
      "t.test('resize', function() t.resize(0, 100) end)\n"                  // 12
      "t.test('truthy', function() t.expect(0) t.expect('') end)\n"          // 13
      "t.test('nil', function() t.expect(nil, 'door') end)\n"                // 14
      "t.test('eq', function() t.expect_eq(4, 5, 'score') end)\n"            // 15
      "t.test('strings', function() t.expect_eq('a', 'b') end)\n"            // 16
      "t.test('approx', function() t.expect_approx(1.0000005, 1) t.expect_eq(5, 5.0) end)\n"  // 17
      "t.test('dup', function() end) t.test('dup', function() end)\n"        // 18
      "t.test('name', function() t.press('Space') end)\n"                    // 19
      "t.test('release', function() t.release('nope') end)\n"                // 20
      "t.test('config', function() t.set_config({a = {b = print}}) end)\n");  // 21
  run.run();
  EXPECT_EQ(run.results_text(),
            "neg: FAIL tests/t.lua:4: quarlo.test.step: argument 2 (seconds) expected seconds in 0..279620, got -1\n"
            "max: FAIL tests/t.lua:5: quarlo.test.step: argument 2 (seconds) expected seconds in 0..279620, got 279621\n"
            "longest press: ok\n"
            "string: FAIL tests/t.lua:7: quarlo.test.step: argument 2 (seconds) expected number, got string\n"
            "game: FAIL tests/t.lua:8: quarlo.test.step: argument 1 (game) expected Game, got number\n"
            "float id: FAIL tests/t.lua:9: quarlo.test.touch: argument 1 (id) expected integer, got float\n"
            "mouse id: FAIL tests/t.lua:10: quarlo.test.touch: argument 1 (id) expected a finger id >= 1 (0 is the "
            "mouse), got 0\n"
            "stick: FAIL tests/t.lua:11: quarlo.test.stick: argument 1 (which) expected \"left\" or \"right\", got \"up\"\n"
            "resize: FAIL tests/t.lua:12: quarlo.test.resize: argument 1 (w) expected a width >= 1, got 0\n"
            "truthy: ok\n"
            "nil: FAIL tests/t.lua:14: door: expected a true value, got nil\n"
            "eq: FAIL tests/t.lua:15: score: expected 5, got 4\n"
            "strings: FAIL tests/t.lua:16: expected \"b\", got \"a\"\n"
            "approx: ok\n"
            "dup: ok\n"
            "dup: ok\n"
            "name: FAIL tests/t.lua:19: quarlo.test.press: argument 1 (name) unknown action or key name \"Space\" (not "
            "bound by the game, not a quarlo.input key name)\n"
            "release: FAIL tests/t.lua:20: quarlo.test.release: argument 1 (name) unknown action or key name \"nope\" "
            "(not bound by the game, not a quarlo.input key name)\n"
            "config: FAIL tests/t.lua:21: quarlo.test.set_config: argument 1 (config) field \"a.b\" is a function, not "
            "serializable");
}

TEST(TestModePrelude, SecondsBecomeWholeFramesAndNaNNeverPasses) {
  TestRun run({{"quiet.lua", "return {}"},
               {"tests/t.lua", "local t = require('quarlo').test local q = require('quarlo') steps = {}\n"
                               "t.test('frames', function() local g = t.load('quiet.lua')\n"
                               "  for _, s in ipairs({0, 0.008, 1 / 120, 0.5}) do\n"
                               "    local before = q.time.frame() t.step(g, s) steps[#steps + 1] = q.time.frame() - before\n"
                               "  end end)\n"
                               "t.test('nan', function() t.expect_approx(0 / 0, 1) end)\n"}},
              "tests/t.lua");
  run.run();
  EXPECT_EQ(run.eval("return table.concat(steps, ' ')"), "ok: 0 0 1 30");
  ASSERT_EQ(run.runner().results.size(), 2u);
  EXPECT_FALSE(run.runner().results[0].outcome);
  EXPECT_TRUE(run.runner().results[1].outcome.value_or("").starts_with("tests/t.lua:6: expected 1 (+/- 1e-06), got "));
}

// A game that reports its key, button and axis events (not the device switches) in the global `seen`,
// after making the bindings the global `binds` lists.
constexpr const char* kBindingGame = R"(local q = require("quarlo")
local Game = {}
function Game.load()
  seen = {}
  for _, b in ipairs(binds or {}) do q.input[b[1]](table.unpack(b, 2)) end
end
function Game.input(e)
  if e.kind == "key" or e.kind == "gamepad_button" then seen[#seen + 1] = e.key .. (e.down and "+" or "-")
  elseif e.kind == "gamepad_axis" then seen[#seen + 1] = e.key .. "=" .. e.value
  elseif e.kind == "gamepad_connected" then seen[#seen + 1] = "connected"
  elseif e.kind == "pointer" then seen[#seen + 1] = "pointer" .. e.id .. "@" .. e.x .. "," .. e.y .. (e.down and "+" or "-") end
end
function Game.update()
  local w = q.input.wheel()
  if w ~= 0 then seen[#seen + 1] = "wheel" .. w end
end
return Game
)";

TEST(TestModeInput, NamesResolveThroughTheGamesBindingsFirst) {
  struct Case {
    const char* name;
    const char* binds;  // Lua list of {function, action, inputs...}
    const char* press;
    const char* want;   // what the game saw, or the failure
  } cases[] = {
      {"confirm presses enter", "{}", "confirm", "enter+"},
      {"back presses escape", "{}", "back", "escape+"},
      {"navigate_up presses up", "{}", "navigate_up", "up+"},
      {"an added input comes after the default", "{{'bind', 'confirm', 'e'}}", "confirm", "enter+"},
      {"a rebind replaces the defaults", "{{'rebind', 'confirm', 'e'}}", "confirm", "e+"},
      {"an unbound action no longer resolves", "{{'unbind', 'confirm'}}", "confirm", "unknown action"},
      {"an action's first input", "{{'bind', 'fire', 'space'}, {'bind', 'fire', 'gamepad_a'}}", "fire", "space+"},
      {"a key name", "{}", "k", "k+"},
      {"a mouse button is its key code", "{}", "mouse1", "mouse1+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = std::string("t.test('x', function() binds = ") + c.binds +
                       " local g = t.load('bind.lua') t.press('" + c.press +
                       "', 1 / 60) t.step(g, 1 / 60) mark(table.concat(seen, ' ')) end)\n";
    TestRun run({{"bind.lua", kBindingGame}, {"tests/t.lua", test_file(body)}}, "tests/t.lua");
    run.run();
    std::string got = run.runner().results.at(0).outcome.value_or(run.trace_text().substr(run.trace_text().rfind('|') + 2));
    EXPECT_NE(got.find(c.want), std::string::npos) << got;
  }
}

TEST(TestModeInput, HoldsPadsSticksAndText) {
  struct Case {
    const char* name;
    const char* body;  // runs after the load of bind.lua as g
    const char* want;  // the game's seen list
  } cases[] = {
      {"the test pad connects before its first button only",
       "t.press('gamepad_a', 1 / 60) t.step(g, 2 / 60) t.press('gamepad_a', 1 / 60) t.step(g, 1 / 60)",
       "connected gamepad_a+ gamepad_a- gamepad_a+"},
      {"a stick direction is a full axis, back to 0 on release",
       "t.press('gamepad_left_x-') t.step(g, 1 / 60) t.release('gamepad_left_x-') t.step(g, 1 / 60)",
       "connected gamepad_left_x=-1.0 gamepad_left_x=0.0"},
      {"a held name pressed again sends a second down; a release of nothing sends nothing",
       "t.press('a') t.press('a', 1 / 60) t.release('b') t.step(g, 3 / 60)", "a+ a+ a-"},
      {"a press for n frames is released at the start of frame n + 1",
       "t.press('a', 2 / 60) t.step(g, 2 / 60) mark('two') t.step(g, 1 / 60)", "a+ a-"},
      {"sticks are clamped", "t.stick('right', 2, -3) t.step(g, 1 / 60)", "connected gamepad_right_x=1.0 gamepad_right_y=-1.0"},
      {"a wheel name sends one notch on its press, nothing on its release; turns keep their fractions",
       "t.press('wheel_down') t.step(g, 1 / 60) t.release('wheel_down') t.step(g, 1 / 60) t.wheel(0.5) t.step(g, 1 / 60)",
       "wheel-1.0 wheel0.5"},
      {"only the last pointer position of a frame is sent",
       "t.pointer(1, 1) t.pointer(2, 2) t.pointer(30, 40) t.step(g, 1 / 60)", "pointer0@30.0,40.0-"},
      {"a finger goes down, moves, lifts; lifting a finger that is not down sends nothing",
       "t.touch(2, 5, 5, false) t.touch(1, 5, 6, true) t.touch(1, 7, 8, true) t.step(g, 1 / 60) t.touch(1, 7, 8, false) "
       "t.step(g, 1 / 60)",
       "pointer1@5.0,6.0+ pointer1@7.0,8.0+ pointer1@7.0,8.0-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = std::string("t.test('x', function() local g = t.load('bind.lua') ") + c.body +
                       " results = table.concat(seen, ' ') end)\n";
    TestRun run({{"bind.lua", kBindingGame}, {"tests/t.lua", test_file(body)}}, "tests/t.lua");
    run.run();
    EXPECT_EQ(run.results_text(), "x: ok");
    EXPECT_EQ(run.eval("return results"), std::string("ok: ") + c.want);
  }
}

TEST(TestModeInput, TypedTextArrivesOnePieceACharacter) {
  TestRun run({{"game.lua", kTestModeGame},
               {"tests/t.lua", test_file("t.test('x', function() local g = t.load('game.lua') t.type('h\\195\\169\\255!\\n')"
                                         " t.step(g, 1 / 60) end)\n")}},
              "tests/t.lua");
  run.run();
  EXPECT_EQ(run.trace_text(), "load | text:h text:\xC3\xA9 text:\xEF\xBF\xBD text:! u1");
}

// A menu of two items over a text box; Game.text marks what it receives.
constexpr const char* kTypingGame = R"(local q = require("quarlo")
local Game = { name = "" }
function Game.text(s) texts[#texts + 1] = s end
function Game.ui()
  q.ui.column(function()
    q.ui.menu("m", function() q.ui.menu_item("One") q.ui.menu_item("Two") end)
    q.ui.input(Game, "name", { label = "Name" })
  end)
end
return Game
)";

// Typed text reaches a focused text box before Game.text, and modifier keys held with press ride on the
// key records that follow, as a keyboard's do.
TEST(TestModeInput, TypedTextAndModifiersReachTheFocusedTextBox) {
  struct Case {
    const char* name;
    const char* body;  // after the load of typing.lua as g and two frames
    const char* want;  // the box's text, Game.text's pieces, the focused element
  } cases[] = {
      {"typed text fills the focused box; Game.text sees it too",
       "t.focus('Name') t.step(g, 1 / 60) t.type('h\xC3\xA9') t.step(g, 1 / 60)", "h\xC3\xA9|h,\xC3\xA9|Name"},
      {"ctrl+a selects everything and typing replaces it",
       "t.focus('Name') t.type('abc') t.step(g, 1 / 60) t.press('ctrl') t.press('a', 1 / 60) t.step(g, 1 / 60) "
       "t.release('ctrl') t.type('x') t.step(g, 1 / 60)",
       "x|a,b,c,x|Name"},
      {"without ctrl the a key selects nothing", "t.focus('Name') t.type('abc') t.step(g, 1 / 60) t.press('a', 1 / 60) "
       "t.step(g, 1 / 60) t.type('x') t.step(g, 1 / 60)", "abcx|a,b,c,x|Name"},
      {"shift+left extends the selection back one character",
       "t.focus('Name') t.type('abc') t.step(g, 1 / 60) t.press('lshift') t.press('left', 1 / 60) t.step(g, 1 / 60) "
       "t.release('lshift') t.type('x') t.step(g, 1 / 60)",
       "abx|a,b,c,x|Name"},
      {"shift+tab moves the focus back from the first item to the box",
       "t.press('rshift') t.press('tab', 1 / 60) t.step(g, 2 / 60)", "||Name"},
      {"tab after shift was released moves forward", "t.press('shift') t.release('shift') t.press('tab', 1 / 60) "
       "t.step(g, 2 / 60)", "||Two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = std::string("t.test('x', function() texts = {} local g = t.load('typing.lua') t.step(g, 2 / 60) ") +
                       c.body +
                       " local focused = '' for _, n in ipairs({'One', 'Two', 'Name'}) do"
                       "   if t.find(n).focused then focused = n end end"
                       " results = g.name .. '|' .. table.concat(texts, ',') .. '|' .. focused end)\n";
    TestRun run({{"typing.lua", kTypingGame}, {"tests/t.lua", test_file(body)}}, "tests/t.lua");
    run.run();
    EXPECT_EQ(run.results_text(), "x: ok");
    EXPECT_EQ(run.eval("return results"), std::string("ok: ") + c.want);
  }
}

// Every synthetic record is the platform's own: the same kind and bytes as the platform publishes.
TEST(TestModeInput, SyntheticRecordsAreThePlatformsBytes) {
  auto published = [](const PlatformEvent& e) {
    Bus bus;
    publish_platform_event(bus, e);
    Bus::PendingView view(bus);
    return *view.begin();
  };
  auto same = [](const BusEvent& a, const BusEvent& b) {
    return a.name() == b.name() && std::ranges::equal(a.payload(), b.payload());
  };
  PointerEvent wheel{.pointer_id = 0, .device = 0, .phase = 4, .button = 0, .x = 10, .y = 20, .dx = 0, .dy = -1, .pressure = 0};
  PointerEvent finger{.pointer_id = 3, .device = 1, .phase = 0, .button = 1, .x = 1, .y = 2, .dx = 0, .dy = 0, .pressure = 1};
  EXPECT_TRUE(same(synthetic_pointer(0, 0, 4, 0, {10, 20}, -1, 0), published({wheel})));
  EXPECT_TRUE(same(synthetic_pointer(3, 1, 0, 1, {1, 2}, 0, 1), published({finger})));
  EXPECT_TRUE(same(synthetic_key(0x28, true), published({KeyEvent{.key_code = 0x28, .pressed = 1}})));
  EXPECT_TRUE(same(synthetic_key(0xF001, false), published({KeyEvent{.key_code = 0xF001, .pressed = 0}})));
  EXPECT_TRUE(same(synthetic_key(0x2B, true, 3), published({KeyEvent{.key_code = 0x2B, .modifiers = 3, .pressed = 1}})));
  EXPECT_TRUE(same(synthetic_motion(1.5f, -2), published({MouseMotionEvent{1.5f, -2}})));
  EXPECT_TRUE(same(synthetic_text("\xC3\xA9"), published({TextEvent::make("\xC3\xA9")})));
  // The platform's gamepad back end publishes these records directly.
  auto pad = [](std::string_view kind, std::span<const uint8_t> bytes) { return BusEvent::make(kind, bytes); };
  EXPECT_TRUE(same(synthetic_pad_button(0, true),
                   pad(GamepadButtonEvent::kKind, encode_gamepad_button_event({.id = 0, .button = 0, .pressed = 1, .value = 1}))));
  EXPECT_TRUE(same(synthetic_pad_axis(3, -1), pad(GamepadAxisEvent::kKind, encode_gamepad_axis_event({.id = 0, .axis = 3, .value = -1}))));
  EXPECT_TRUE(same(synthetic_pad_connected(), pad(GamepadEvent::kKind, encode_gamepad_event(GamepadEvent::make(0, "Test Gamepad")))));
}

// A game whose load reports the clocks and whether "hold" is down, and which subscribes to "ping".
constexpr const char* kFreshGame = R"(local q = require("quarlo")
local Game = {}
function Game.load()
  loads[#loads + 1] = q.time.frame() .. "/" .. q.time.now() .. "/" .. tostring(q.input.down("hold")) .. "/" .. q.time.unix()
  q.input.bind("hold", "a")
  q.events.subscribe("ping", function() pings[#pings + 1] = "ping" .. #loads end)
end
function Game.update()
  if quit_it then q.app.quit() end
  downs[#downs + 1] = tostring(q.input.down("hold"))
end
function Game.input(e) if e.kind == "key" then inputs[#inputs + 1] = e.key .. tostring(e.down) end end
return Game
)";

TEST(TestModeLoad, EveryLoadStartsAFreshGame) {
  TestRun run({{"fresh.lua", kFreshGame},
               {"tests/t.lua", test_file(R"(local q = require('quarlo')
loads, pings, downs, inputs = {}, {}, {}, {}
t.test('two loads', function()
  local g = t.load('fresh.lua')
  t.press('a') quit_it = true
  q.window.set_ui_scale(2)
  t.step(g, 2 / 60)
  t.expect(t.quit_requested(), 'quit')
  quit_it = false
  t.set_unix(1767225600 + 86400)
  g = t.load('fresh.lua')
  t.expect(not t.quit_requested(), 'quit after the load')
  t.expect_eq(q.window.ui_user_scale(), 1, 'the configured UI scale')
  q.events.publish('ping')
  t.step(g, 2 / 60)
end)
)")}},
              "tests/t.lua");
  run.run();
  EXPECT_EQ(run.results_text(), "two loads: ok");
  EXPECT_EQ(run.eval("return table.concat(loads, ' ')"), "ok: 0/0.0/false/1767225600.0 0/0.0/false/1767312000.0");
  EXPECT_EQ(run.eval("return table.concat(downs, ' ')"), "ok: true true false false");
  EXPECT_EQ(run.eval("return table.concat(inputs, ' ')"), "ok: atrue");  // no release reached the second game
  EXPECT_EQ(run.eval("return table.concat(pings, ' ')"), "ok: ping2");   // the first game's subscription is gone
}

TEST(TestModeLoad, LoadFailuresAreTheGamesOwnMessages) {
  struct Case {
    const char* name;
    const char* file;   // written with the game's source
    const char* entry;  // what the test loads
    const char* game;
    const char* want;   // the failure
  } cases[] = {
      {"nothing returned", "g.lua", "g.lua", "local x = 1", "x: FAIL g.lua: the entry file must return the Game table, got nil"},
      {"load not a function", "g.lua", "g.lua", "return {load = 3}", "x: FAIL g.lua: Game.load must be a function, got number"},
      {"a runtime error", "g.lua", "g.lua", "local G = {}\nfunction G.load() error('bad') end\nreturn G", "x: FAIL g.lua:2: bad"},
      {"a bad fixed step", "g.lua", "g.lua", "return {fixed_step = -1}",
       "x: FAIL g.lua: Game.fixed_step must be a positive number of seconds, got -1"},
      {"two Teal diagnostics, one line each", "g.tl", "g.tl", "local a: integer = 'x'\nlocal b: string = 1\nreturn {}",
       "x: FAIL g.tl:1:20: in local declaration: a: got string \"x\", expected integer\n"
       "g.tl:2:19: in local declaration: b: got integer, expected string"},
      {"outside the game directory", "g.lua", "../g.lua", "return {}", "leads outside the game directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun run({{c.file, c.game}, {"tests/t.lua", test_file(std::string("t.test('x', function() t.load('") + c.entry + "') end)\n")}},
                "tests/t.lua");
    run.run();
    EXPECT_NE(run.results_text().find(c.want), std::string::npos) << run.results_text();
  }
}

// A test loads an entry as deeply nested as the player does: the check's limit is where the test's load
// fails too, with the check's position rather than a bare C stack overflow.
TEST(TestModeLoad, AnEntryNestedAsDeepAsThePlayerLoadsLoadsInATest) {
  auto deep = [](int n) { return "local x = " + std::string(n, '(') + "1" + std::string(n, ')') + "\nreturn {}\n"; };
  const struct {
    int levels;
    const char* want;
  } cases[] = {
      {150, "x: ok"},
      {197, "x: ok"},
      {198, "x: FAIL g.tl:1:209: expression or block nested too deeply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    TestRun run({{"g.tl", deep(c.levels)}, {"tests/t.lua", test_file("t.test('x', function() t.load('g.tl') end)\n")}},
                "tests/t.lua");
    run.run();
    EXPECT_NE(run.results_text().find(c.want), std::string::npos) << run.results_text();
  }
}

TEST(TestModeSaves, EachTestHasItsOwnFolderAndClock) {
  quarlo::testing::TempDir outside_dir("outside");
  std::string outside = outside_dir.path().string();
  std::ofstream(outside + "/keep.txt") << "kept";
  TestRun run({{"tests/t.lua", test_file(R"(local q = require('quarlo')
t.test('writes', function()
  q.save.write('s', 1, {v = 1}) t.set_unix(5)
  t.set_config({d = 'hard'})
  t.expect_eq(q.app.config().d, 'hard') t.expect(q.app.config() ~= q.app.config(), 'a fresh table')
end)
t.test('reads', function()
  t.expect(not q.save.exists('s'), 'save of the previous test')
  t.expect_eq(q.time.unix(), 1767225600)
  t.expect_eq(q.app.config().d, nil)
end)
)")}},
              "tests/t.lua");
  fs::path root = run.dir().root() / "saves";
  fs::create_directories(root / "test_2");
  fs::create_directory_symlink(outside, root / "test_2" / "link");
  run.run();
  EXPECT_EQ(run.results_text(), "writes: ok\nreads: ok");
  EXPECT_TRUE(fs::exists(root / "test_1" / "s.sav"));
  EXPECT_FALSE(fs::exists(root / "test_2" / "link"));  // the old folder was emptied...
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));      // ...without following its link
}

TEST(TestModeRunner, TheSteppedGameIsThePendingStepsTable) {
  TestRun run = run_of("t.test('A', function() g = t.load('game.lua') t.step(g, 2 / 60) end)\n");
  run.frame();  // the test yielded: its step is pending
  lua_State* L = run.lua();
  ASSERT_TRUE(push_stepped_game_table(run.plugin(), L));
  lua_getglobal(L, "g");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_pop(L, 2);
  run.run();
  EXPECT_FALSE(push_stepped_game_table(run.plugin(), L));  // no current test
  EXPECT_FALSE(push_stepped_game_table(ScriptPlugin{}, L));  // not in test mode
}

// An empty save root or a file system root never has a test folder deleted beneath it.
TEST(TestModeSaves, NoDeletionBeneathAnEmptyOrFileSystemRoot) {
  quarlo::testing::TempDir cwd("cwd");
  fs::path before = fs::current_path();
  fs::current_path(cwd.path());
  fs::create_directories("test_1");
  std::ofstream("test_1/keep.txt") << "kept";
  EXPECT_EQ(fresh_test_save_folder("", 1), fs::path("test_1"));
  EXPECT_TRUE(fs::exists("test_1/keep.txt"));
  fs::current_path(before);
  EXPECT_EQ(fresh_test_save_folder("/", 7), fs::path("/test_7"));
  EXPECT_EQ(fresh_test_save_folder("/tmp/..", 7), fs::path("/tmp/../test_7"));
}

}  // namespace
}  // namespace quarlo::script
