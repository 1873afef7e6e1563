// Play files driving a game run by the plugin's own hooks: loading, the functions of `t` and their
// errors, hold timing, the messages on the bus, stopping, and a reload of the game underneath.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "driven_game.h"
#include "plugin_state.h"
#include "quarlo/handover/handover_slots.h"
#include "quarlo/payloads/input_records.h"
#include "quarlo/payloads/platform_events.h"
#include "quarlo/testing/files.h"
#include "quarlo/testing/temp_dir.h"
#include "reload.h"

namespace quarlo::script {
namespace {

namespace fs = std::filesystem;
using testing::DrivenGame;

// The game binds "jump" to a, counts the frames it is down and keeps its updates in `frames`.
const char* kCountingGame = R"(local quarlo = require("quarlo")
Game = {}
held, frames = 0, 0
function Game.load() quarlo.input.bind("jump", "a") end
function Game.update()
  frames = frames + 1
  if quarlo.input.down("jump") then held = held + 1 end
end
return Game
)";

// A play file in a folder of its own, set as the thread's play file while it lives.
struct PlayFile {
  quarlo::testing::TempDir folder{"play"};
  fs::path path;
  explicit PlayFile(const std::string& text, const std::string& name = "play.lua") : path(folder / name) {
    quarlo::testing::write_file(path, text);
    set_play_file_path(path);
  }
  ~PlayFile() { set_play_file_path(std::nullopt); }
  std::string text() const { return path.string(); }
};

std::string frames_body(const std::string& body) { return "return function(t, frame, game)\n" + body + "\nend\n"; }

TEST(PlayFile, HoldsLastTheirTimeInFrames) {
  struct Case {
    const char* name;
    std::string body;
    int held;
  } cases[] = {
      {"a tenth of a second at 60 frames/s", "if frame == 1 then t.press('a', 0.1) end", 6},
      {"zero seconds", "if frame == 1 then t.press('a', 0) end", 1},
      {"negative seconds count as zero", "if frame == 1 then t.press('a', -3) end", 1},
      {"until released", "if frame == 1 then t.press('a') elseif frame == 5 then t.release('a') end", 4},
      {"pressed again restarts the hold", "if frame == 1 or frame == 4 then t.press('a', 0.05) end", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayFile play(frames_body(c.body));
    DrivenGame g(kCountingGame);
    ASSERT_TRUE(g.log.contains(fmt::format("[script] play: {} drives the input", play.text())));
    for (int i = 0; i < 20; ++i) g.frame();
    EXPECT_EQ(g.eval("return held, frames"), fmt::format("ok: {}, 20", c.held));
  }
}

TEST(PlayFile, ControlErrorsStopTheDriverWithTheFileAndLine) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  } cases[] = {
      {"an action name", "t.press('jump')",
       ":2: unknown key or gamepad name \"jump\" (play files press keys, not actions)"},
      {"a released action name", "t.release('jump')", ":2: unknown key or gamepad name \"jump\""},
      {"a stick side", "t.stick('up', 0, 0)", ":2: t.stick: expected \"left\" or \"right\", got \"up\""},
      {"a name that is no string", "t.press({})", ":2: bad argument #1"},
      {"a position that is no number", "t.pointer('x', 1)", ":2: bad argument #1"},
      {"the play function's own error", "error('lost')", ":2: lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayFile play(frames_body(c.body));
    DrivenGame g(kCountingGame);
    for (int i = 0; i < 3; ++i) g.frame();
    EXPECT_TRUE(g.log.contains(play.text() + c.error)) << g.plugin().last_error;
    EXPECT_TRUE(g.log.contains(fmt::format("[script] play: {} stopped at frame 1", play.text())));
    EXPECT_TRUE(g.plugin().play->stopped);
    EXPECT_EQ(g.plugin().play->frame, 1u);  // no call after the failing one
    EXPECT_EQ(g.plugin().error_count, 1u);
  }
}

TEST(PlayFile, FilesThatDoNotLoadLeaveTheGameUndriven) {
  struct Case {
    const char* name;
    std::string text;
    std::string file;
    std::string line;  // after the path
  } cases[] = {
      {"a table returned", "return {}", "play.lua", ": a play file must return a function (t, frame, game), got table"},
      {"nothing returned", "local x = 1", "play.lua", ": a play file must return a function (t, frame, game), got nil"},
      {"a syntax error", "return function(", "play.lua", ":1:"},
      {"an error at the top", "error('no')", "play.lua", ":1: no"},
      {"a Teal type error", "local n: integer = 'x'\nreturn function() end", "play.tl", ":1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayFile play(c.text, c.file);
    DrivenGame g(kCountingGame);
    EXPECT_TRUE(g.log.contains(play.text() + c.line));
    EXPECT_TRUE(g.log.contains(fmt::format("[script] play: {} did not load; nothing drives the input", play.text())));
    EXPECT_FALSE(g.plugin().play.has_value());
    EXPECT_TRUE(g.plugin().running);
  }
  set_play_file_path(fs::path("/nonexistent/quarlo/play.lua"));
  DrivenGame g(kCountingGame);
  EXPECT_TRUE(g.log.contains("/nonexistent/quarlo/play.lua: "));
  EXPECT_TRUE(g.log.contains("did not load"));
  set_play_file_path(std::nullopt);

  DrivenGame undriven(kCountingGame);  // no play file: nothing logged
  EXPECT_FALSE(undriven.log.contains("play:"));
}

TEST(PlayFile, TealPlayFilesAreCheckedAndCompiled) {
  PlayFile play(R"(
local record T
   press: function(string, number)
end
return function(t: T, frame: integer)
   if frame == 2 then t.press("a", 0) end
end
)",
                "play.tl");
  DrivenGame g(kCountingGame);
  for (int i = 0; i < 5; ++i) g.frame();
  EXPECT_EQ(g.eval("return held"), "ok: 1");
}

TEST(PlayFile, MessagesOnTheBus) {
  PlayFile play(frames_body(R"(
  if frame == 1 then t.press("gamepad_a", 0) t.stick("left", 2, -0.5) end
  if frame == 2 then t.press("wheel_up") t.release("wheel_up") t.release("b") end
  if frame == 3 then t.press("gamepad_a", 0) t.pointer(10, 20) t.mouse_delta(3, -4) end
  if frame == 4 then t.press("wheel_down") end
)"));
  DrivenGame g(kCountingGame);
  for (std::string_view kind : {"platform.gamepad_connected", "platform.gamepad_button", "platform.gamepad_axis",
                                "platform.pointer", "platform.key", "platform.mouse_motion"}) {
    g.watch(kind);
  }
  for (int i = 0; i < 6; ++i) g.frame();

  std::vector<std::string> kinds;
  for (const BusEvent& e : g.seen) kinds.emplace_back(e.name());
  std::vector<std::string> expected = {
      "platform.gamepad_connected", "platform.gamepad_button", "platform.gamepad_axis", "platform.gamepad_axis",
      "platform.gamepad_button",  // the zero-second release, frame 2
      "platform.pointer",         // one wheel notch; its release and the release of b (never held) send nothing
      "platform.gamepad_button", "platform.pointer", "platform.mouse_motion",
      "platform.gamepad_button", "platform.pointer"};
  EXPECT_EQ(kinds, expected);

  GamepadEvent pad = *decode_gamepad_event(g.payloads("platform.gamepad_connected")[0]);
  EXPECT_EQ(pad.id, kPlayPadId);
  EXPECT_EQ(pad.name(), "Play Gamepad");
  auto axes = g.payloads("platform.gamepad_axis");
  GamepadAxisEvent x = *decode_gamepad_axis_event(axes[0]), y = *decode_gamepad_axis_event(axes[1]);
  EXPECT_EQ(x.id, kPlayPadId);
  EXPECT_EQ(std::make_pair(x.axis, x.value), std::make_pair(uint8_t{0}, 1.0f));
  EXPECT_EQ(std::make_pair(y.axis, y.value), std::make_pair(uint8_t{1}, -0.5f));
  auto pointers = g.payloads("platform.pointer");
  PointerEvent wheel = *decode_pointer_event(pointers[0]);
  EXPECT_EQ(std::make_tuple(wheel.x, wheel.y, wheel.dy), std::make_tuple(0.0f, 0.0f, 1.0f));  // before any move
  PointerEvent down_notch = *decode_pointer_event(pointers[2]);
  EXPECT_EQ(down_notch.dy, -1.0f);
  PointerEvent moved = *decode_pointer_event(pointers[1]);
  EXPECT_EQ(std::make_pair(down_notch.x, down_notch.y), std::make_pair(moved.x, moved.y));  // at the last pointer
  MouseMotionEvent motion = *decode_mouse_motion_event(g.payloads("platform.mouse_motion")[0]);
  EXPECT_EQ(std::make_pair(motion.dx, motion.dy), std::make_pair(3.0f, -4.0f));
  EXPECT_EQ(g.eval("return #require('quarlo').input.gamepads()"), "ok: 1");  // the game saw the pad arrive
}

TEST(PlayFile, AStoppedDriverKeepsItsKeysDown) {
  PlayFile play(frames_body("if frame == 1 then t.press('a') end if frame == 3 then error('done') end"));
  DrivenGame g(kCountingGame);
  for (int i = 0; i < 10; ++i) g.frame();
  EXPECT_EQ(g.eval("return held"), "ok: 9");  // down from frame 2 to the end
}

TEST(PlayFile, TheDriverGoesOnAfterAHotReload) {
  set_hot_reload_allowed(true);
  PlayFile play(frames_body("calls = (calls or 0) + 1 last_frame = frame if frame == 1 then t.press('a') end"));
  DrivenGame g(kCountingGame);
  for (int i = 0; i < 3; ++i) g.frame();
  g.dir().write("main.lua", std::string(kCountingGame) + "-- edited\n");
  poll_hot_reload(g.plugin(), 0.25f);
  set_hot_reload_allowed(false);
  ASSERT_TRUE(g.log.contains("(state kept: no)"));
  g.frame();
  g.frame();
  // Loaded again into the new Lua state: its own call count, and the frame count goes on.
  EXPECT_EQ(g.eval("return calls, last_frame"), "ok: 2, 5");
}

// t.click aims at the labelled element of the last UI frame and holds mouse1 there for one frame; a
// label no element carries stops the driver with the tree's message.
TEST(PlayFile, ClickPressesTheLabelledButton) {
  const char* game = R"(local quarlo = require("quarlo")
Game = {}
clicks = 0
function Game.ui()
  quarlo.ui.column({ inset = "screen", align = "center" }, function()
    if quarlo.ui.button("Go") then clicks = clicks + 1 end
    quarlo.ui.menu("main", function() if quarlo.ui.menu_item("Play") then clicks = clicks + 1 end end)
  end)
end
return Game
)";
  struct Case {
    const char* name;
    std::string body;
    int clicks;
    std::string error;  // in the log; empty: the driver keeps going
  } cases[] = {
      {"a button of the last frame", "if frame == 2 then t.click('Go') end", 1, ""},
      {"a centred menu item on the first frame it was drawn", "if frame == 2 then t.click('Play') end", 1, ""},
      {"no element with the label", "if frame == 2 then t.click('Stop') end", 0,
       ":2: t.click: no ui element labelled \"Stop\" in the last frame (interactive: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayFile play(frames_body(c.body));
    DrivenGame g(game);
    for (int i = 0; i < 6; ++i) g.frame();
    EXPECT_EQ(g.eval("return clicks"), fmt::format("ok: {}", c.clicks));
    EXPECT_EQ(g.plugin().play->stopped, !c.error.empty());
    if (!c.error.empty()) {
      EXPECT_TRUE(g.log.contains(play.text() + c.error)) << g.plugin().last_error;
    }
  }
}

// t.type sends one text message per character, which a focused text box takes before Game.text; keys
// pressed while a modifier is held carry its bit, and the modifier's release clears it.
TEST(PlayFile, TypingAndModifierKeys) {
  const char* game = R"(local quarlo = require("quarlo")
Game = { name = "" }
texts = {}
function Game.text(s) texts[#texts + 1] = s end
function Game.ui() quarlo.ui.input(Game, "name", { label = "Name" }) end
return Game
)";
  PlayFile play(frames_body(R"(
  if frame == 2 then t.click("Name") end
  if frame == 4 then t.type("h\xC3\xA9") end
  if frame == 5 then t.press("shift") t.press("left", 0) end
  if frame == 6 then t.release("shift") t.type("x") end
)"));
  DrivenGame g(game);
  g.watch("platform.key");
  for (int i = 0; i < 8; ++i) g.frame();
  EXPECT_EQ(g.eval("return Game.name, table.concat(texts, ',')"), "ok: hx, h,\xC3\xA9,x");  // "é" selected, then replaced

  std::vector<std::pair<uint16_t, uint8_t>> keys;  // (key, modifiers) of each press and release
  for (const auto& bytes : g.payloads("platform.key")) {
    KeyEvent k = *decode_key_event(bytes);
    keys.emplace_back(k.key_code, k.modifiers);
  }
  std::vector<std::pair<uint16_t, uint8_t>> expected = {{0xF001, 0}, {0xF001, 0}, {0xE1, 1}, {0x50, 1}, {0x50, 1}, {0xE1, 0}};
  EXPECT_EQ(keys, expected);
}

}  // namespace
}  // namespace quarlo::script
