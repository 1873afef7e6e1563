// quarlo.window, quarlo.app, quarlo.log and quarlo.time through a Lua game: getters, setters and the
// engine messages they queue, test mode, the project's [game] table, the environment and the clocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "driven_game.h"
#include "input_messages.h"
#include "ns/app/app.h"
#include "plugin_state.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// `quarlo` is a global here so that the chunks each test evaluates can reach it. The empty game
// table adds no callbacks of its own.
const char* kWindowAppGame = "quarlo = require('quarlo')\nreturn {}\n";

using Payloads = std::vector<std::vector<uint8_t>>;

// Setters only queue their messages, so a frame and a dispatch have to run before the watchers
// have them. The clear drops messages of the other watched kinds too, so a test that checks two
// kinds from one step can't use this for both.
Payloads published(DrivenGame& g, std::string_view kind) {
  g.frame();
  g.dispatch();
  Payloads out = g.payloads(kind);
  g.seen.clear();
  return out;
}

// Counts whole messages equal to the text, not lines that contain it, so the script label has to
// be part of the text.
size_t lines_with(DrivenGame& g, const std::string& text) {
  std::vector<std::string> m = g.log.messages();
  return static_cast<size_t>(std::count(m.begin(), m.end(), text));
}

// Follows repeated setter calls through two outputs that collapse repeats differently: the
// message, sent once per frame with the last value, and the log line.
TEST(Window, FrameCapAndDisplaySettings) {
  DrivenGame g(kWindowAppGame);
  for (const char* kind : {"app.max_fps", "app.fullscreen", "app.vsync"}) g.watch(kind);
  EXPECT_EQ(g.eval("return quarlo.window.max_fps(), quarlo.window.fullscreen(), quarlo.window.vsync()"), "ok: 0, false, true");
  // Two equal calls in one frame give one message, whose payload is 60 as four bytes, lowest
  // first.
  ASSERT_EQ(g.eval("quarlo.window.set_max_fps(60) quarlo.window.set_max_fps(60)"), "ok:");
  EXPECT_EQ(published(g, "app.max_fps"), (Payloads{{60, 0, 0, 0}}));
  // The last call of the frame wins, so neither 60 nor 1000 is sent. 1000 is the highest cap
  // accepted, and 30.0 passes as an integer because it has no fraction.
  ASSERT_EQ(g.eval("quarlo.window.set_max_fps(60) quarlo.window.set_max_fps(1000) quarlo.window.set_max_fps(30.0)"), "ok:");
  EXPECT_EQ(published(g, "app.max_fps"), (Payloads{{30, 0, 0, 0}}));
  ASSERT_EQ(g.eval("quarlo.window.set_max_fps(30)"), "ok:");  // already in effect: queued, not logged
  EXPECT_EQ(published(g, "app.max_fps"), (Payloads{{30, 0, 0, 0}}));
  // 60 was set three times over two frames but logged once, since the later calls didn't change
  // the value.
  EXPECT_EQ(lines_with(g, "[main.lua] quarlo.window.set_max_fps(60)"), 1u);
  EXPECT_EQ(lines_with(g, "[main.lua] quarlo.window.set_max_fps(30)"), 1u);

  // Fullscreen logs both equal calls, unlike the frame cap, yet still sends one message. The
  // getters give the new values at once, before any frame has run.
  EXPECT_EQ(g.eval("quarlo.window.set_fullscreen(true) quarlo.window.set_fullscreen(true) quarlo.window.set_vsync(false)"
                   " return quarlo.window.fullscreen(), quarlo.window.vsync()"),
            "ok: true, false");
  EXPECT_EQ(lines_with(g, "[main.lua] quarlo.window.set_fullscreen(true)"), 2u);
  EXPECT_EQ(lines_with(g, "[main.lua] quarlo.window.set_vsync(false)"), 1u);
  // The frame and dispatch are spelled out because published() would clear the vsync message while
  // fetching the fullscreen one.
  g.frame();
  g.dispatch();
  EXPECT_EQ(g.payloads("app.fullscreen"), (Payloads{{1, 0, 0, 0}}));
  EXPECT_EQ(g.payloads("app.vsync"), (Payloads{{0, 0, 0, 0}}));
  g.seen.clear();

  // The range cases sit just outside 0..1000. The type cases show that arguments aren't converted:
  // the string '60' is no integer, 1 is no boolean, and a missing argument is reported as nil.
  const struct {
    const char* code;
    const char* error;
  } errors[] = {
      {"quarlo.window.set_max_fps(1001)", "quarlo.window.set_max_fps: argument 1 (n) expected 0..1000 (0: no cap), got 1001"},
      {"quarlo.window.set_max_fps(-1)", "quarlo.window.set_max_fps: argument 1 (n) expected 0..1000 (0: no cap), got -1"},
      {"quarlo.window.set_max_fps(30.5)", "quarlo.window.set_max_fps: argument 1 (n) expected integer, got number"},
      {"quarlo.window.set_max_fps('60')", "quarlo.window.set_max_fps: argument 1 (n) expected integer, got string"},
      {"quarlo.window.set_fullscreen(1)", "quarlo.window.set_fullscreen: argument 1 (on) expected boolean, got number"},
      {"quarlo.window.set_vsync('true')", "quarlo.window.set_vsync: argument 1 (on) expected boolean, got string"},
      {"quarlo.window.set_vsync()", "quarlo.window.set_vsync: argument 1 (on) expected boolean, got nil"},
  };
  for (const auto& e : errors) EXPECT_EQ(g.eval(e.code), std::string("error: main.tl:1: ") + e.error);
  EXPECT_EQ(published(g, "app.max_fps"), Payloads{});
  EXPECT_TRUE(g.seen.empty());
}

// With a TestState set, the getters return what the script set, while the real window state keeps
// its cap of 0 and nothing is logged.
TEST(Window, TestModeChangesOnlyTheState) {
  DrivenGame g(kWindowAppGame);
  g.watch("app.max_fps");
  g.watch("app.vsync");
  g.state().test = std::make_shared<TestState>();
  EXPECT_EQ(g.eval("quarlo.window.set_max_fps(30) quarlo.window.set_vsync(false)"
                   " return quarlo.window.max_fps(), quarlo.window.vsync()"),
            "ok: 30, false");
  // Without this frame and dispatch an empty `seen` would prove nothing, as messages wait in the
  // queue until then.
  g.frame();
  g.dispatch();
  EXPECT_TRUE(g.seen.empty());
  EXPECT_FALSE(g.log.contains("quarlo.window.set_vsync(false)"));
  EXPECT_EQ(g.state().window.max_fps, 0u);
}

TEST(Window, ScaleSizeFocusAndTitle) {
  DrivenGame g(kWindowAppGame);
  EXPECT_EQ(g.eval("return quarlo.window.width(), quarlo.window.height(), quarlo.window.world_scale(), "
                   "quarlo.window.ui_scale(), quarlo.window.ui_user_scale(), quarlo.window.focused(), "
                   "quarlo.window.pause_when_unfocused()"),
            "ok: 1280, 720, fit, auto, 1.0, true, true");
  g.frame();
  // Under "fit" the script's size stays 1280 by 720 whatever the surface. "expand" below reports
  // the surface itself, 1920 / 1.
  g.state().window.surface_pixels = {1920, 1200};
  g.state().window.scale_factor = 1;
  EXPECT_EQ(g.eval("return quarlo.window.width(), quarlo.window.height()"), "ok: 1280, 720");
  g.state().window.world_scale = render::WorldScale::Expand;
  EXPECT_EQ(g.eval("return quarlo.window.width(), quarlo.window.world_scale()"), "ok: 1920, expand");
  // 1001 / 1.5 is about 667.33 and stays a float, while 600 / 1.5 is exactly 400 and comes back as
  // an integer, hence no ".0".
  g.state().window.surface_pixels = {1001, 600};
  g.state().window.scale_factor = 1.5;  // a logical size with a fraction stays a float
  EXPECT_EQ(g.eval("return math.type(quarlo.window.width()), quarlo.window.height()"), "ok: float, 400");

  // The repeated 1.5 is logged once, and 3 is the top of the range. The getter returns a float,
  // 3.0, though the log line shows 3.
  EXPECT_EQ(g.eval("quarlo.window.set_ui_scale(1.5) quarlo.window.set_ui_scale(1.5) quarlo.window.set_ui_scale(3)"
                   " return quarlo.window.ui_user_scale()"),
            "ok: 3.0");
  EXPECT_EQ(lines_with(g, "[main.lua] quarlo.window.set_ui_scale(1.5)"), 1u);
  EXPECT_EQ(lines_with(g, "[main.lua] quarlo.window.set_ui_scale(3)"), 1u);
  EXPECT_EQ(g.eval("quarlo.window.set_ui_scale(3.01)"),
            "error: main.tl:1: quarlo.window.set_ui_scale: argument 1 (f) expected 0.5..3, got 3.01");
  // NaN compares false with both bounds, so a test for "below 0.5 or above 3" alone would let it
  // through.
  EXPECT_EQ(g.eval("quarlo.window.set_ui_scale(0/0)"),
            "error: main.tl:1: quarlo.window.set_ui_scale: argument 1 (f) expected 0.5..3, got NaN");
  EXPECT_EQ(g.eval("quarlo.window.set_ui_scale('big')"),
            "error: main.tl:1: quarlo.window.set_ui_scale: argument 1 (f) expected number, got string");

  // Focus changes come in as a platform message, and a dispatch is enough to apply it without a
  // frame.
  WindowEvent lost;
  lost.change = WindowEvent::FocusLost;
  g.publish("platform.window", testing::vec(encode_window_event(lost)));
  g.dispatch();
  EXPECT_EQ(g.eval("return quarlo.window.focused()"), "ok: false");

  // A title may be a number, logged as its text, but not a table. Setting the same title again
  // adds no log line.
  EXPECT_EQ(g.eval("quarlo.window.title('One') quarlo.window.title('One') quarlo.window.title(2)"), "ok:");
  EXPECT_EQ(lines_with(g, "[main.lua] window title: One"), 1u);
  EXPECT_EQ(lines_with(g, "[main.lua] window title: 2"), 1u);
  EXPECT_EQ(g.eval("quarlo.window.title({})"), "error: main.tl:1: quarlo.window.title: argument 1 (s) expected string, got table");
}

TEST(App, QuitOncePerFrameAndInTestMode) {
  DrivenGame g(kWindowAppGame);
  g.watch("app.quit");
  ASSERT_EQ(g.eval("quarlo.app.quit() quarlo.app.quit() quarlo.app.quit()"), "ok:");
  // Payloads{{}} is one message with no bytes, while the Payloads{} expected in test mode below is
  // no message at all. There the request only sets a flag on the TestState.
  EXPECT_EQ(published(g, "app.quit"), Payloads{{}});
  EXPECT_EQ(lines_with(g, "[main.lua] quarlo.app.quit"), 1u);
  g.state().test = std::make_shared<TestState>();
  ASSERT_EQ(g.eval("quarlo.app.quit()"), "ok:");
  EXPECT_EQ(published(g, "app.quit"), Payloads{});
  EXPECT_TRUE(g.state().test->quit_requested);
}

TEST(App, EnvironmentButNeverTheNetworkKey) {
  // The name is a digit because the script passes the number 7, which must be turned into a string
  // for the lookup.
  setenv("7", "seven", 1);
  setenv("QUARLO_NET_TOKEN_KEY", "secret", 1);
  setenv("GAME_KEY", "other secret", 1);
  // A lone 0xff byte is not valid UTF-8, and the script gets nil for such a value.
  setenv("QUARLO_TEST_BAD", "\xff", 1);
  // A value inherited from the shell would change which name is withheld.
  unsetenv("QUARLO_NET_KEY_ENV");
  {
    DrivenGame g(kWindowAppGame);
    EXPECT_EQ(g.eval("return quarlo.app.env(7), quarlo.app.env('QUARLO_NET_TOKEN_KEY'), quarlo.app.env('GAME_KEY'), "
                     "quarlo.app.env(''), quarlo.app.env('A=B'), quarlo.app.env('QUARLO_TEST_BAD'), quarlo.app.env('QUARLO_UNSET_X')"),
              "ok: seven, nil, other secret, nil, nil, nil, nil");
    EXPECT_EQ(g.eval("return quarlo.app.env({})"), "error: main.tl:1: quarlo.app.env: argument 1 (name) expected string, got table");
    // Test mode hides even a variable that is set, so a result can't depend on the machine.
    g.state().test = std::make_shared<TestState>();
    EXPECT_EQ(g.eval("return quarlo.app.env(7)"), "ok: nil");
  }
  {
    // Naming another variable in key_env moves the block: GAME_KEY is now withheld and the default
    // name becomes readable.
    DrivenGame g(kWindowAppGame, "name = \"K\"\n[net]\nkey_env = \"GAME_KEY\"\n");
    EXPECT_EQ(g.eval("return quarlo.app.env('GAME_KEY'), quarlo.app.env('QUARLO_NET_TOKEN_KEY')"), "ok: nil, secret");
    // Set after the game was loaded, so the override has to be looked up on each call for the next
    // check to hold.
    setenv("QUARLO_NET_KEY_ENV", "QUARLO_NET_TOKEN_KEY", 1);  // the player's override of [net] key_env
    EXPECT_EQ(g.eval("return quarlo.app.env('GAME_KEY'), quarlo.app.env('QUARLO_NET_TOKEN_KEY')"), "ok: other secret, nil");
    EXPECT_EQ(net_key_env_name(g.state()), "QUARLO_NET_TOKEN_KEY");
  }
  // The environment belongs to the whole process, so these would otherwise leak into later tests.
  for (const char* name : {"7", "QUARLO_NET_TOKEN_KEY", "GAME_KEY", "QUARLO_TEST_BAD", "QUARLO_NET_KEY_ENV"}) unsetenv(name);
}

TEST(App, ConfigFromTheGameTable) {
  DrivenGame g(kWindowAppGame,
               "name = \"C\"\n[game]\nstart_wave = 3\nspeed = 1.5\nbad = nan\nwhen = 1979-05-27T07:32:00Z\n"
               "names = [\"a\", \"b\"]\nday = 1979-05-27\nat = 07:32:00\n[game.opts]\nhard = true\n");
  // A nan in the project becomes a real nil, dates and times print in their TOML form, and arrays
  // count from 1, so names[2] is "b".
  EXPECT_EQ(g.eval("local c = quarlo.app.config() return math.type(c.start_wave), c.start_wave, c.speed, c.bad, "
                   "rawequal(c.bad, nil), c.when, c.names[2], c.opts.hard, c.day, c.at"),
            "ok: integer, 3, 1.5, nil, true, 1979-05-27T07:32:00Z, b, true, 1979-05-27, 07:32:00");
  g.dir().write("quarlo.toml", "[game]\nstart_wave = 9\n");  // read once per load
  // Each call builds a new table, so writing to `a` leaves `b` at 3.
  EXPECT_EQ(g.eval("local a, b = quarlo.app.config(), quarlo.app.config() a.start_wave = 0 return b.start_wave, rawequal(a, b)"),
            "ok: 3, false");
  g.state().test = std::make_shared<TestState>();
  // The test's config replaces the [game] table instead of merging with it, so start_wave is gone.
  g.state().test->config = std::make_shared<const nlohmann::json>(nlohmann::json{{"level", 2}});
  EXPECT_EQ(g.eval("return quarlo.app.config().level, quarlo.app.config().start_wave"), "ok: 2, nil");

  // An empty project, one that doesn't parse, one without [game] and one where game is a number
  // all give an empty table. A nil config would make next() raise an error instead.
  for (const char* project : {"", "not toml [", "name = \"x\"\n", "game = 5\n"}) {
    DrivenGame other(kWindowAppGame, project);
    EXPECT_EQ(other.eval("return next(quarlo.app.config())"), "ok: nil") << project;
  }
}

TEST(Log, LinesCarryTheLabelAndTheLevel) {
  DrivenGame g(kWindowAppGame);
  ASSERT_EQ(g.eval("quarlo.log.info(42) quarlo.log.warn('careful', 'ignored') quarlo.log.error('broken')"), "ok:");
  std::vector<std::string> lines = g.log.lines();
  // The text has to follow the "script]" tag directly, so the label is checked as the start of the
  // message.
  auto has = [&](const std::string& level, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(level) != std::string::npos && l.find(" script] " + text) != std::string::npos;
    });
  };
  EXPECT_TRUE(has("INFO ", "[main.lua] 42"));
  EXPECT_TRUE(has("WARN ", "[main.lua] careful"));
  EXPECT_TRUE(has("ERROR", "[main.lua] broken"));
  EXPECT_EQ(g.eval("quarlo.log.info(nil)"), "error: main.tl:1: quarlo.log.info: argument 1 (s) expected string, got nil");
  EXPECT_EQ(plural_count(1, "problem"), "1 problem");
  EXPECT_EQ(plural_count(3, "problem"), "3 problems");
  EXPECT_EQ(plural_count(0, "problem"), "0 problems");
}

TEST(Time, GameTimeAdvancesWithRunningFrames) {
  // `at_load` is taken while the module body runs, before any frame. `first` keeps only the first
  // update's values, where now() already equals dt because the clock moves before update is
  // called.
  DrivenGame g("quarlo = require('quarlo')\n"
               "local t = quarlo.time\n"
               "at_load = string.format('%g %g %d %g', t.now(), t.dt(), t.frame(), t.alpha())\n"
               "return {fixed_step = 1 / 30, update = function(dt) first = first or string.format('%d %s %g', t.frame(), "
               "tostring(t.now() == dt), t.alpha()) end}\n");
  EXPECT_EQ(g.eval("return at_load"), "ok: 0 0 0 0");
  g.frame();
  EXPECT_EQ(g.eval("return first"), "ok: 1 true 0.5");  // half of a 1/30 s step after one 1/60 s frame
  std::string before = g.eval("return quarlo.time.now(), quarlo.time.frame()");
  // Frames without focus must leave both the game time and the frame number as they were.
  g.frame(false);  // paused by focus loss
  g.frame(false);
  EXPECT_EQ(g.eval("return quarlo.time.now(), quarlo.time.frame()"), before);
  // The loop gives the clock time to move between the two readings.
  EXPECT_EQ(g.eval("local a = quarlo.time.clock() local x = 0 for i = 1, 100000 do x = x + i end "
                   "return quarlo.time.clock() > a, a >= 0, quarlo.time.unix() > 1.7e9"),
            "ok: true, true, true");
  // Under a TestState the wall clock gives way to a constant, so the value can be compared exactly
  // even after more frames.
  g.state().test = std::make_shared<TestState>();
  g.frame();
  g.frame();
  EXPECT_EQ(g.eval("return quarlo.time.unix()"), "ok: 1767225600.0");
}

}  // namespace
}  // namespace quarlo::script
