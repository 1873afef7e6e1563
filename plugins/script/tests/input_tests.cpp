// quarlo.input through a Lua game: the intake of key, pointer and motion messages into Game.input and
// the state, the last-used device, the pointer list, the pointer after a resize, and the action queries
// with the UI's navigation filter.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <fmt/format.h>

#include "driven_game.h"
#include "input_messages.h"
#include "ns/ui/ui_state.h"
#include "plugin_state.h"
#include "test_run.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
using testing::key_bytes;
using testing::pointer_bytes;

constexpr uint16_t kSpace = 0x2C, kJ = 0x0D, kUp = 0x52, kD = 0x07, kEscape = 0x29, kLShift = 0xE1;

// Records every Game.input event as one line.
const char* kRecorder =
    "quarlo = require('quarlo')\n"
    "events = {}\n"
    "return {input = function(e)\n"
    "  events[#events + 1] = string.format('%s %s %s %g %g,%g %d', e.kind, e.key, tostring(e.down), e.value, e.x, e.y, e.id)\n"
    "end}\n";

std::string events_of(DrivenGame& g) { return g.take("events"); }

TEST(InputIntake, KeyMessagesReachGameInputAndTheState) {
  DrivenGame g(kRecorder);
  ASSERT_EQ(g.eval("quarlo.input.bind('run', 'lshift') quarlo.input.bind('walk', 'shift') quarlo.input.bind('r', 'rshift')"), "ok:");
  const struct {
    const char* name;
    std::vector<uint8_t> payload;
    std::string events;
  } cases[] = {
      {"11 bytes", std::vector<uint8_t>(11, 0), ""},
      {"13 bytes", std::vector<uint8_t>(13, 0), ""},
      {"repeat", key_bytes(kSpace, true, true), ""},
      {"left shift reads as shift", key_bytes(kLShift, true), "key shift true 1 0,0 0"},
      {"kp_plus, never plus", key_bytes(0x57, true), "key kp_plus true 1 0,0 0"},
      {"outside the table", key_bytes(0x99, true), "key unknown true 1 0,0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g.publish("platform.key", c.payload);
    g.dispatch();
    EXPECT_EQ(events_of(g), c.events);
  }
  g.frame();
  EXPECT_EQ(g.eval("return quarlo.input.down('run'), quarlo.input.down('walk'), quarlo.input.down('r')"),
            "ok: true, true, false");
  g.publish("platform.key", key_bytes(kSpace, true, true));  // a repeat changes nothing either
  g.frame();
  EXPECT_EQ(g.eval("return quarlo.input.pressed('run'), quarlo.input.down('run')"), "ok: false, true");
}

TEST(InputIntake, LastDeviceSwitchesOncePerChange) {
  DrivenGame g(kRecorder);
  EXPECT_EQ(g.eval("return quarlo.input.last_device()"), "ok: keyboard");
  g.publish("platform.pointer", pointer_bytes(1, 100, 100));  // first sight: the anchor
  g.publish("platform.pointer", pointer_bytes(1, 104, 100));  // exactly 4 units
  g.dispatch();
  EXPECT_EQ(events_of(g), "pointer  false 0 100,100 0|pointer  false 0 104,100 0");
  g.publish("platform.pointer", pointer_bytes(1, 104.01f, 100));  // 4.01 from the anchor
  g.publish("platform.pointer", pointer_bytes(1, 200, 100));      // already the mouse
  g.dispatch();
  EXPECT_EQ(events_of(g), "pointer  false 0 104.01,100 0|device mouse false 0 104.01,100 0|pointer  false 0 200,100 0");
  g.publish("platform.key", key_bytes(kD, true));
  g.publish("platform.key", key_bytes(kD, false));
  g.publish("platform.pointer", pointer_bytes(0, 50, 60, 3));  // secondary press: back to the mouse
  g.dispatch();
  EXPECT_EQ(events_of(g),
            "key d true 1 200,100 0|device keyboard false 0 200,100 0|key d false 0 200,100 0|"
            "pointer mouse2 false 0 50,60 0|device mouse false 0 50,60 0");
  EXPECT_EQ(g.eval("return quarlo.input.last_device()"), "ok: mouse");
}

TEST(InputIntake, PointersAndTheirList) {
  DrivenGame g(kRecorder);
  const char* list = "local out = {} for _, p in ipairs(quarlo.input.pointers()) do "
                     "out[#out + 1] = string.format('%d:%g,%g:%s', p.id, p.x, p.y, tostring(p.down)) end "
                     "return table.concat(out, ' ')";
  EXPECT_EQ(g.eval(list), "ok: ");  // the mouse is listed only after its first record
  g.publish("platform.pointer", pointer_bytes(0, 10, 20, 1));
  g.publish("platform.pointer", pointer_bytes(0, 30, 40, 1, 7, 1));  // a touch
  g.frame();
  EXPECT_EQ(events_of(g), "pointer mouse1 true 1 10,20 0|device mouse false 0 10,20 0|pointer mouse1 true 1 30,40 7|device touch false 0 30,40 0");
  EXPECT_EQ(g.eval(list), "ok: 0:10,20:true 7:30,40:true");
  EXPECT_EQ(g.eval("local p = quarlo.input.pointer() return p.id, p.x, p.y, p.down, p.over_ui"), "ok: 7, 30.0, 40.0, true, false");
  g.publish("platform.pointer", pointer_bytes(3, 31, 41, 0, 7, 1));  // cancel: mouse1 up whatever the button
  g.publish("platform.pointer", pointer_bytes(4, 500, 500, 0, 0, 0, 0, 1));  // wheel: no pointer change, no call
  g.frame();
  EXPECT_EQ(events_of(g), "pointer mouse1 false 0 31,41 7");
  EXPECT_EQ(g.eval(list), "ok: 0:10,20:true 7:31,41:false");  // listed with down false for one frame
  g.frame();
  EXPECT_EQ(g.eval(list), "ok: 0:10,20:true");
  g.publish("platform.pointer", pointer_bytes(2, 10, 20, 1));
  g.frame();
  g.frame();
  EXPECT_EQ(g.eval(list), "ok: 0:10,20:false");  // the mouse stays
}

TEST(InputIntake, PositionsAreInTheWorldViewsUnits) {
  DrivenGame g(kRecorder);
  g.frame();
  g.state().window.surface_pixels = {2560, 1440};  // twice the configured 1280 x 720
  g.publish("platform.pointer", pointer_bytes(1, 200, 100));
  g.dispatch();
  EXPECT_EQ(events_of(g), "pointer  false 0 100,50 0");
  g.state().window.surface_pixels = {0, 0};
  g.state().window.view_size = {0.0005f, 0.0005f};  // no valid scale: surface pixels as received
  g.publish("platform.pointer", pointer_bytes(1, 200, 100));
  g.dispatch();
  EXPECT_EQ(events_of(g), "pointer  false 0 200,100 0|device mouse false 0 200,100 0");
}

// A 400 x 300 view in its window: the window grows to 1600 x 1000 (the view fits at 3 1/3 between bars),
// and a pointer record that comes with the resize is in the new view; then it goes to 800 x 600
// under the still pointer, and the pointer reads where that pixel now lies from the next frame on.
TEST(InputIntake, AResizeMapsThePointerIntoTheNewViewAtOnce) {
  DrivenGame g(kRecorder);
  g.state().window.view_size = {400, 300};
  g.state().window.ui_scale = render::UiScale::Fit;  // the UI's units are the view's
  auto ui_pointer = [&] {
    const ui::PointerState& p = read_ui_state(g.state().ui.handle)->ui->pointer;
    return fmt::format("{:g},{:g} {}", p.pos.x, p.pos.y, p.pos.x == p.prev_pos.x && p.pos.y == p.prev_pos.y ? "still" : "moved");
  };
  const char* read = "local p = quarlo.input.pointer() local q = quarlo.input.pointers()[1]\n"
                     "return string.format('%g,%g %g,%g', p.x, p.y, q.x, q.y)";
  g.set_surface(400, 300);
  g.frame();
  g.publish("platform.pointer", pointer_bytes(1, 300, 200));
  g.frame();
  EXPECT_EQ(events_of(g), "pointer  false 0 300,200 0");
  g.set_surface(1600, 1000);  // the platform applied the resize, then published its records
  g.publish("platform.pointer", pointer_bytes(1, 500, 500));
  g.dispatch();
  EXPECT_EQ(events_of(g), "pointer  false 0 110.1,150 0|device mouse false 0 110.1,150 0");  // bars of 133 px
  g.frame();
  EXPECT_EQ(g.eval(read), "ok: 110.1,150 110.1,150");
  EXPECT_EQ(ui_pointer(), "110.1,150 moved");
  g.set_surface(800, 600);  // no record: the mouse did not move
  g.frame();
  EXPECT_EQ(g.eval(read), "ok: 250,250 250,250");
  EXPECT_EQ(ui_pointer(), "250,250 still");  // where the UI looks for what is hovered
  EXPECT_EQ(events_of(g), "");
}

// The same through a test: the pointer put at (1000, 600) of the 1280 x 720 view stays on its pixel when
// the test's window becomes 2560 x 1800 (the view at twice its size between bars 180 px tall).
TEST(InputIntake, AResizeInATestMapsThePointerIntoTheNewView) {
  const char* game = R"(local quarlo = require("quarlo")
local Game = {}
function Game.update() local p = quarlo.input.pointer() at = p.x .. "," .. p.y end
return Game
)";
  const char* tests = R"(local t = require("quarlo").test
t.test("resize", function()
  local g = t.load("game.lua")
  t.pointer(1000, 600)
  t.step(g, 2 / 60)
  t.expect_eq(at, "1000.0,600.0")
  t.resize(2560, 1800)
  t.step(g, 1 / 60)
  t.expect_eq(at, "500.0,210.0")
end)
)";
  testing::TestRun run({{"game.lua", game}, {"tests/t.lua", tests}}, "tests/t.lua");
  run.run();
  EXPECT_EQ(run.results_text(), "resize: ok");
}

TEST(InputActions, QueriesAndTheNavigationFilter) {
  DrivenGame g(kRecorder);
  // The flag stands in for a UI frame that drew a menu; the UI rewrites it at each UI frame's end.
  auto frame = [&] {
    bool menu = g.state().input.ui.navigation_active;
    g.frame();
    g.state().input.ui.navigation_active = menu;
  };
  ASSERT_EQ(g.eval("quarlo.input.bind('jump', 'space', 'j') quarlo.input.bind('pause', 'escape', 'tab')"), "ok:");
  auto hold = [&](uint16_t key, bool down) { g.publish("platform.key", key_bytes(key, down)); };
  auto jump = [&] { return g.eval("return quarlo.input.down('jump'), quarlo.input.pressed('jump'), quarlo.input.released('jump')"); };
  g.state().input.ui.navigation_active = true;
  hold(kSpace, true);
  frame();
  EXPECT_EQ(jump(), "ok: false, false, false");  // Space is a default input of "confirm"
  EXPECT_EQ(g.eval("return quarlo.input.down('confirm')"), "ok: false");
  hold(kJ, true);
  frame();
  EXPECT_EQ(jump(), "ok: true, false, false");  // down through J; not pressed: Space held it already
  hold(kJ, false);
  hold(kSpace, false);
  frame();
  EXPECT_EQ(jump(), "ok: false, false, true");  // it has a free input (J)
  hold(kEscape, true);
  frame();
  EXPECT_EQ(g.eval("return quarlo.input.down('pause')"), "ok: true");  // back/menu inputs are never withheld
  hold(kEscape, false);
  g.state().input.ui.navigation_active = false;
  hold(kSpace, true);
  frame();
  EXPECT_EQ(jump(), "ok: true, true, false");
  hold(kSpace, false);
  frame();

  ASSERT_EQ(g.eval("quarlo.input.unbind('jump', 'j')"), "ok:");
  g.state().input.ui.navigation_active = true;
  hold(kSpace, true);
  frame();
  hold(kSpace, false);
  frame();
  EXPECT_EQ(jump(), "ok: false, false, false");  // only Space: no free input, so no release either
  ASSERT_EQ(g.eval("quarlo.input.unbind('confirm', 'space')"), "ok:");
  hold(kSpace, true);
  frame();
  EXPECT_EQ(jump(), "ok: true, true, false");  // Space is free again
}

// A focused button takes the inputs of "confirm" for itself, whatever they are; an open modal takes
// every input. The flags stand in for the UI frame that had them; the UI rewrites them at its end.
TEST(InputActions, AFocusedButtonTakesConfirmsInputsAndAModalEveryInput) {
  struct Case {
    const char* name;
    bool confirm_taken, modal_open;
    uint16_t key;
    const char* rebind;  // Lua run first
    const char* want;    // jump down and pressed, then the axis
  };
  const Case cases[] = {
      {"nothing taken", false, false, kSpace, "", "ok: true, true, 1.0"},
      {"a focused button: Space is its", true, false, kSpace, "", "ok: false, false, 1.0"},
      {"a focused button: J is no confirm input", true, false, kJ, "", "ok: true, true, 1.0"},
      {"a focused button: J bound to confirm is its", true, false, kJ, "quarlo.input.bind('confirm', 'j')",
       "ok: false, false, 1.0"},
      {"a focused button: Space taken from confirm is the game's", true, false, kSpace,
       "quarlo.input.unbind('confirm', 'space')", "ok: true, true, 1.0"},
      {"a modal: J and the axis are its", false, true, kJ, "", "ok: false, false, 0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrivenGame g(kRecorder);
    ASSERT_EQ(g.eval(std::string("quarlo.input.bind('jump', 'space', 'j') quarlo.input.bind('right', 'e') ") + c.rebind), "ok:");
    g.publish("platform.key", key_bytes(0x08, true));  // E, held for the axis
    g.publish("platform.key", key_bytes(c.key, true));
    g.state().input.ui.confirm_taken = c.confirm_taken;
    g.state().input.ui.modal_open = c.modal_open;
    g.frame();
    g.state().input.ui.confirm_taken = c.confirm_taken;
    g.state().input.ui.modal_open = c.modal_open;
    EXPECT_EQ(g.eval("return quarlo.input.down('jump'), quarlo.input.pressed('jump'), quarlo.input.axis('left', 'right')"),
              c.want);
  }
}

TEST(InputActions, UnfilteredUiQueriesAndTaps) {
  DrivenGame g(kRecorder);
  g.state().input.ui.navigation_active = true;
  g.publish("platform.key", key_bytes(kUp, true));
  g.publish("platform.key", key_bytes(kUp, false));  // a tap between two frames
  g.frame();
  lua_State* L = g.lua();
  lua_rawgeti(L, LUA_REGISTRYINDEX, g.state().input.ui_pressed_ref);
  lua_pushstring(L, "navigate_up");
  ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, g.state().input.ui_down_ref);
  lua_pushinteger(L, 3);  // not a name: false, no error
  ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
  EXPECT_FALSE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  // A key tapped between two frames counts for the filter as for the state.
  ASSERT_EQ(g.eval("quarlo.input.bind('fire', 'f')"), "ok:");
  g.publish("platform.key", key_bytes(0x09, true));
  g.publish("platform.key", key_bytes(0x09, false));
  g.frame();
  EXPECT_EQ(g.eval("return quarlo.input.down('fire'), quarlo.input.down('never_bound')"), "ok: true, false");
  EXPECT_EQ(g.eval("return quarlo.input.axis('never', 'bound')"), "ok: 0.0");
  EXPECT_FALSE(g.state().input.names->find("never_bound"));  // queries create no name
}

TEST(InputActions, Axis) {
  DrivenGame g(kRecorder);
  // The flag stands in for a UI frame that drew a menu; the UI rewrites it at each UI frame's end.
  auto frame = [&] {
    bool menu = g.state().input.ui.navigation_active;
    g.frame();
    g.state().input.ui.navigation_active = menu;
  };
  ASSERT_EQ(g.eval("quarlo.input.bind('left', 'a') quarlo.input.bind('right', 'd', 'gamepad_left_x+')"), "ok:");
  auto axis = [&] { return g.eval("return quarlo.input.axis('left', 'right')"); };
  g.publish("platform.key", key_bytes(0x04, true));
  frame();
  EXPECT_EQ(axis(), "ok: -1.0");
  g.publish("platform.key", key_bytes(kD, true));
  frame();
  EXPECT_EQ(axis(), "ok: 0.0");  // both held
  g.publish("platform.key", key_bytes(0x04, false));
  g.publish("platform.key", key_bytes(kD, false));
  g.publish("platform.gamepad_connected", testing::vec(encode_gamepad_event(GamepadEvent::make(1, "pad"))));
  g.publish("platform.gamepad_axis", testing::vec(encode_gamepad_axis_event(GamepadAxisEvent{1, 0, 1.0f})));
  frame();
  EXPECT_EQ(axis(), "ok: 1.0");  // a full push
  g.state().input.ui.navigation_active = true;
  frame();
  EXPECT_EQ(axis(), "ok: 0.0");  // "d" and the stick's x+ belong to navigate_right: withheld
}

TEST(InputActions, ArgumentsAreNames) {
  DrivenGame g(kRecorder);
  ASSERT_EQ(g.eval("quarlo.input.bind('1', 'space')"), "ok:");
  g.publish("platform.key", key_bytes(kSpace, true));
  g.frame();
  EXPECT_EQ(g.eval("return quarlo.input.down(1)"), "ok: true");  // the number names the action "1"
  EXPECT_EQ(g.eval("return quarlo.input.down({})"),
            "error: main.tl:1: quarlo.input.down: argument 1 (action) expected string, got table");
  EXPECT_EQ(g.eval("return quarlo.input.axis('x')"),
            "error: main.tl:1: quarlo.input.axis: argument 2 (positive) expected string, got nil");
}

}  // namespace
}  // namespace quarlo::script
