// quarlo.input bindings, mouse capture and wheel, and gamepads through a Lua game: the calls, their
// argument errors, and the messages they queue for the platform.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "driven_game.h"
#include "input_messages.h"
#include "ns/input/input.h"
#include "name_hints.h"
#include "ns/input/input_names.h"
#include "plugin_state.h"
#include "quarlo/testing/doc_tables.h"
#include "quarlo/testing/files.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
using testing::key_bytes;
using testing::pointer_bytes;
using testing::vec;

constexpr uint16_t kSpace = 0x2C, kW = 0x1A, kEscape = 0x29, kLShift = 0xE1, kRShift = 0xE5;

const char* kInputBindingGame = "quarlo = require('quarlo')\nkeys = {}\nreturn {input = function(e) keys[#keys + 1] = e.key end}\n";

std::string labels(DrivenGame& g, const char* action) {
  std::string out;
  for (input::InputId in : action_key_label(g.state(), action).value_or(std::vector<input::InputId>{})) {
    out += (out.empty() ? "" : " ") + std::string(input_id_name(in));
  }
  return out;
}

TEST(InputBindings, BindUnbindRebind) {
  DrivenGame g(kInputBindingGame);
  const struct {
    const char* name;
    const char* code;
    const char* result;
    const char* action;
    const char* bound;  // the action's inputs afterwards
  } cases[] = {
      {"two inputs", "quarlo.input.bind('jump', 'space', 'gamepad_a')", "ok:", "jump", "space gamepad_a"},
      {"the same pair twice", "quarlo.input.bind('jump', 'space')", "ok:", "jump", "space space gamepad_a"},
      {"both shifts", "quarlo.input.bind('run', 'shift')", "ok:", "run", "shift shift"},
      {"a number names a key", "quarlo.input.bind('five', 5)", "ok:", "five", "5"},
      {"no key", "quarlo.input.bind('dash')", "error: main.tl:1: quarlo.input.bind: argument 2 (key) expected string, got nil",
       "dash", ""},
      {"misspelt key binds nothing", "quarlo.input.bind('dash', 'space', 'jmup')",
       "error: main.tl:1: quarlo.input.bind: argument 3 (key) unknown key name \"jmup\" (did you mean \"up\"?)", "dash", ""},
      {"bad action type", "quarlo.input.bind({}, 'space')",
       "error: main.tl:1: quarlo.input.bind: argument 1 (action) expected string, got table", "dash", ""},
      {"unbind removes every copy", "quarlo.input.unbind('jump', 'space')", "ok:", "jump", "gamepad_a"},
      {"unbind one side", "quarlo.input.unbind('run', 'lshift')", "ok:", "run", "shift"},
      {"unbind of a name never bound", "quarlo.input.unbind('never', 'jmup')", "ok:", "never", ""},
      {"unbind with a bad key changes nothing", "quarlo.input.unbind('jump', 'gamepad_a', 'jmup')",
       "error: main.tl:1: quarlo.input.unbind: argument 3 (key) unknown key name \"jmup\" (did you mean \"up\"?)", "jump", "gamepad_a"},
      {"unbind all", "quarlo.input.unbind('run')", "ok:", "run", ""},
      {"rebind replaces", "quarlo.input.rebind('jump', 'w', 'wheel_up')", "ok:", "jump", "w wheel_up"},
      {"rebind with a bad key keeps", "quarlo.input.rebind('jump', 'nope')",
       "error: main.tl:1: quarlo.input.rebind: argument 2 (key) unknown key name \"nope\" (did you mean \"home\"?)", "jump", "w wheel_up"},
      {"default actions are ordinary", "quarlo.input.unbind('navigate_up', 'w')", "ok:", "navigate_up",
       "up gamepad_dpad_up gamepad_left_y-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(g.eval(c.code), c.result);
    EXPECT_EQ(labels(g, c.action), c.bound);
  }
  EXPECT_FALSE(g.state().input.names->find("dash"));   // failed binds made no name
  EXPECT_FALSE(g.state().input.names->find("never"));  // nor did the unbind
  EXPECT_EQ(g.state().input.names->find("jump"), 8u);  // the first game action follows the seven UI ones
}

// Misspelt key names and the names the message offers: the nearest of every known name, ties in table
// order, nothing for a name too far from all of them.
TEST(InputBindings, AnUnknownKeyNameOffersTheNearestNames) {
  const struct {
    const char* typed;
    const char* offered;
  } cases[] = {
      {"spcae", "space"},
      {"Enter", "enter"},
      {"esacpe", "escape"},
      {"mouse", "mouse1 mouse2 mouse3"},
      {"mouse4", "mouse1 mouse2 mouse3"},
      {"gamepad_A", "gamepad_a"},
      {"gamepad_dpad_upp", "gamepad_dpad_up"},
      {"gamepad_left_x", "gamepad_left_x- gamepad_left_x+"},
      {"wheelup", "wheel_up"},
      {"lshfit", "lshift"},
      {"kp_pluss", "kp_plus"},
      {"F13", "f1 f3 f10"},  // f11 and f12 are as near: three at most
      {"backspcae", "backspace"},
      {"xyzzy", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string offered;
    for (std::string_view name : nearest_names(c.typed, input_names())) offered += (offered.empty() ? "" : " ") + std::string(name);
    EXPECT_EQ(offered, c.offered);
  }
  std::vector<std::string_view> three = {"mouse1", "mouse2", "mouse3"};
  EXPECT_EQ(did_you_mean(std::span(three).first(1)), " (did you mean \"mouse1\"?)");
  EXPECT_EQ(did_you_mean(std::span(three).first(2)), " (did you mean \"mouse1\" or \"mouse2\"?)");
  EXPECT_EQ(did_you_mean(three), " (did you mean \"mouse1\", \"mouse2\" or \"mouse3\"?)");
  EXPECT_EQ(did_you_mean({}), "");
}

// The docs' table of input names lists exactly the names the code knows, so neither can drift.
TEST(InputBindings, TheDocumentedNamesAreTheKnownNames) {
  std::string doc = quarlo::testing::read_file(quarlo::testing::docs_dir() + "/project-file-and-input-names.md");
  std::set<std::string> documented, known(input_names().begin(), input_names().end());
  for (const auto& row : quarlo::testing::doc_table_rows(doc, "## Input names")) {
    ASSERT_EQ(row.size(), 2u) << row.front();
    for (std::string& name : quarlo::testing::backticked(row[1])) documented.insert(std::move(name));
  }
  ASSERT_FALSE(documented.empty());
  for (const std::string& name : documented) EXPECT_FALSE(lookup_input_name(name).empty()) << "documented, not known: " << name;
  for (const std::string& name : known) EXPECT_TRUE(documented.contains(name)) << "known, not documented: " << name;
}

TEST(InputBindings, SidesAndRebindReleases) {
  DrivenGame g(kInputBindingGame);
  ASSERT_EQ(g.eval("quarlo.input.bind('run', 'shift') quarlo.input.unbind('run', 'lshift') quarlo.input.bind('jump', 'space')"), "ok:");
  g.publish("platform.key", key_bytes(kLShift, true));
  g.publish("platform.key", key_bytes(kSpace, true));
  g.frame();
  EXPECT_EQ(g.eval("return quarlo.input.down('run'), quarlo.input.down('jump')"), "ok: false, true");
  g.publish("platform.key", key_bytes(kRShift, true));
  ASSERT_EQ(g.eval("quarlo.input.rebind('jump', 'w')"), "ok:");
  g.frame();
  EXPECT_EQ(g.eval("return quarlo.input.down('run'), quarlo.input.released('jump')"), "ok: true, true");
  g.publish("platform.key", key_bytes(kW, true));
  g.frame();
  EXPECT_EQ(g.eval("return quarlo.input.pressed('jump')"), "ok: true");
}

TEST(InputBindings, TheTestHarnessListFollows) {
  DrivenGame g(kInputBindingGame);
  g.state().test = std::make_shared<TestState>();
  ASSERT_EQ(g.eval("quarlo.input.bind('run', 'shift', 'space') quarlo.input.unbind('run', 'rshift')"
                   " quarlo.input.bind('jump', 'j') quarlo.input.rebind('jump', 'k')"),
            "ok:");
  using Entry = std::pair<std::string, input::InputId>;
  EXPECT_EQ(g.state().test->bindings, (std::vector<Entry>{{"run", input::key_input(kLShift)},
                                                          {"run", input::key_input(kSpace)},
                                                          {"jump", input::key_input(0x0E)}}));
}

TEST(InputMouse, CaptureRequestsAndTheEscapeRule) {
  DrivenGame g(kInputBindingGame);
  g.watch("app.capture_mouse");
  auto requests = [&] {
    g.frame();
    g.dispatch();
    std::vector<std::vector<uint8_t>> out = g.payloads("app.capture_mouse");
    g.seen.clear();
    return out;
  };
  using Bytes = std::vector<std::vector<uint8_t>>;
  ASSERT_EQ(g.eval("quarlo.input.capture_mouse(true) quarlo.input.capture_mouse(true)"), "ok:");
  EXPECT_EQ(requests(), (Bytes{{1, 0, 0, 0}}));
  ASSERT_EQ(g.eval("quarlo.input.capture_mouse(false) quarlo.input.capture_mouse(true) quarlo.input.capture_mouse(false)"), "ok:");
  EXPECT_EQ(requests(), (Bytes{{0, 0, 0, 0}}));  // the last request of the frame wins

  ASSERT_EQ(g.eval("quarlo.input.capture_mouse(true, {escape = false})"), "ok:");
  EXPECT_EQ(requests().size(), 1u);
  g.publish("platform.key", key_bytes(kEscape, true));
  EXPECT_EQ(requests(), Bytes{});
  EXPECT_EQ(g.eval("return quarlo.input.mouse_captured(), keys[#keys]"), "ok: true, escape");
  ASSERT_EQ(g.eval("quarlo.input.capture_mouse(true)"), "ok:");  // same state: only the option changes
  EXPECT_EQ(requests(), Bytes{});
  g.publish("platform.key", key_bytes(kEscape, false));
  g.publish("platform.key", key_bytes(kEscape, true));
  EXPECT_EQ(requests(), (Bytes{{0, 0, 0, 0}}));
  EXPECT_EQ(g.eval("return quarlo.input.mouse_captured()"), "ok: false");

  const struct {
    const char* code;
    const char* error;
  } errors[] = {
      {"quarlo.input.capture_mouse(nil)", "argument 1 (on) expected boolean, got nil"},
      {"quarlo.input.capture_mouse(1)", "argument 1 (on) expected boolean, got number"},
      {"quarlo.input.capture_mouse(true, 5)", "argument 2 (opts) expected table, got number"},
      {"quarlo.input.capture_mouse(true, {escape = 'no'})", "argument 2 (opts) field escape expected boolean, got string"},
  };
  for (const auto& e : errors) {
    EXPECT_EQ(g.eval(e.code), std::string("error: main.tl:1: quarlo.input.capture_mouse: ") + e.error);
  }
  EXPECT_EQ(requests(), Bytes{});
}

TEST(InputMouse, DeltaAndWheel) {
  DrivenGame g(kInputBindingGame);
  auto delta = [&] { return g.eval("local d = quarlo.input.mouse_delta() return d.x, d.y, quarlo.input.wheel()"); };
  MouseMotionEvent raw{5, 7};
  g.publish("platform.mouse_motion", vec(encode_mouse_motion_event(raw)));  // not captured: ignored
  g.publish("platform.pointer", pointer_bytes(1, 10, 10, 0, 0, 0, 3, -2));
  g.frame();
  EXPECT_EQ(delta(), "ok: 3.0, -2.0, 0.0");
  ASSERT_EQ(g.eval("quarlo.input.capture_mouse(true) quarlo.input.bind('next', 'wheel_up')"), "ok:");
  g.publish("platform.mouse_motion", vec(encode_mouse_motion_event(raw)));
  g.publish("platform.pointer", pointer_bytes(1, 12, 12, 0, 0, 0, 2, 2));  // raw motion wins while captured
  g.publish("platform.pointer", pointer_bytes(4, 100, 100, 0, 0, 0, 0, 1.5f));
  g.frame();
  EXPECT_EQ(delta(), "ok: 5.0, 7.0, 1.5");
  EXPECT_EQ(g.eval("return quarlo.input.pressed('next')"), "ok: true");

  g.frame();
  g.state().input.ui.wheel_areas = {render::RectF{0, 0, 200, 200}};  // a scroll area of the last UI frame
  g.publish("platform.pointer", pointer_bytes(4, 100, 100, 0, 0, 0, 0, 2));
  g.frame();
  EXPECT_EQ(g.eval("return quarlo.input.wheel(), quarlo.input.down('next')"), "ok: 0.0, false");
  g.publish("platform.pointer", pointer_bytes(4, 300, 100, 0, 0, 0, 0, 1));
  g.frame();
  EXPECT_EQ(g.eval("return quarlo.input.wheel(), quarlo.input.down('next')"), "ok: 1.0, true");
}

TEST(InputGamepads, IntakeListAndStick) {
  DrivenGame g("quarlo = require('quarlo')\nev = {}\n"
               "return {input = function(e) ev[#ev + 1] = string.format('%s %s %s %.2f %d', e.kind, e.key, tostring(e.down), e.value, e.id) end}\n");
  auto events = [&] { return g.eval("local s = table.concat(ev, '|') ev = {} return s, quarlo.input.last_device()"); };
  g.publish("platform.gamepad_connected", vec(encode_gamepad_event(GamepadEvent::make(3, "Pad One"))));
  g.publish("platform.gamepad_axis", vec(encode_gamepad_axis_event(GamepadAxisEvent{3, 1, 0.1f})));
  g.publish("platform.gamepad_button", std::vector<uint8_t>(11, 0));
  g.publish("platform.gamepad_button", vec(encode_gamepad_button_event(GamepadButtonEvent{3, 20, 1, 1.0f})));
  g.frame();
  EXPECT_EQ(events(), "ok: gamepad_connected  false 0.00 3|gamepad_axis gamepad_left_y false 0.10 3|"
                      "gamepad_button unknown true 1.00 3|device gamepad false 0.00 0, gamepad");
  g.publish("platform.gamepad_axis", vec(encode_gamepad_axis_event(GamepadAxisEvent{3, 2, 1.0f})));
  g.publish("platform.gamepad_connected", vec(encode_gamepad_event(GamepadEvent::make(5, ""))));
  g.publish("platform.gamepad_disconnected", std::vector<uint8_t>{3, 0, 0, 0});
  g.frame();
  const char* pads = "local out = {} for _, p in ipairs(quarlo.input.gamepads()) do "
                     "out[#out + 1] = p.id .. ':' .. p.name .. ':' .. tostring(p.connected) end return table.concat(out, ' ')";
  EXPECT_EQ(g.eval(pads), "ok: 3:Pad One:false 5::true");
  EXPECT_EQ(g.eval("local s = quarlo.input.stick('right', 99) return s.x, s.y"), "ok: 0.0, 0.0");
  g.publish("platform.gamepad_connected", vec(encode_gamepad_event(GamepadEvent::make(3, "Pad One"))));
  g.publish("platform.gamepad_axis", vec(encode_gamepad_axis_event(GamepadAxisEvent{3, 2, 1.0f})));
  g.frame();
  EXPECT_EQ(g.eval(pads), "ok: 3:Pad One:true 5::true");  // back in its place
  EXPECT_EQ(g.eval("local a, b = quarlo.input.stick('right'), quarlo.input.stick('right', nil) return a.x, b.x, a.y"),
            "ok: 1.0, 1.0, 0.0");
  EXPECT_EQ(g.eval("quarlo.input.stick('Left')"),
            "error: main.tl:1: quarlo.input.stick: argument 1 (which) expected \"left\" or \"right\", got \"Left\"");
}

TEST(InputGamepads, RumbleChecksAndItsRequest) {
  DrivenGame g(kInputBindingGame);
  g.watch("platform.gamepad_rumble");
  const struct {
    const char* code;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"quarlo.input.rumble(1, 1.5, 1)", "argument 2 (strength) expected 0..1, got 1.5"},
      {"quarlo.input.rumble(1, 1, 10.5)", "argument 3 (seconds) expected 0..10, got 10.5"},
      {"quarlo.input.rumble(-1, 1, 1)", "argument 1 (id) expected a gamepad id, got -1"},
      {"quarlo.input.rumble(4294967296, 1, 1)", "argument 1 (id) expected a gamepad id, got 4294967296"},
      {"quarlo.input.rumble(2.5, 1, 1)", "argument 1 (id) expected integer, got number"},
      {"quarlo.input.rumble(1, 0/0, 1)", "argument 2 (strength) expected 0..1, got NaN"},
      {"quarlo.input.rumble(2.0, 0.5, 10)", nullptr},
      {"quarlo.input.rumble(7, 0, 0)", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.eval(c.code), c.error ? std::string("error: main.tl:1: quarlo.input.rumble: ") + c.error : "ok:") << c.code;
  }
  g.frame();
  g.dispatch();
  std::vector<uint8_t> first = {2, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0x20, 0x41};  // id 2, 0.5, 10.0
  std::vector<uint8_t> second = {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(g.payloads("platform.gamepad_rumble"), (std::vector<std::vector<uint8_t>>{first, second}));
}

}  // namespace
}  // namespace quarlo::script
