// End to end: the game's last code is stopped as its frames are. Game.unload and the finalizers that
// run as the game's Lua state closes stay under the stop that ended the run (one signal, the time limit,
// a test's limit): code the count hook reaches is stopped once the stop is due, code stuck in a call it
// never reaches meets the watchdog 5 s later. A signal while the game still loads ends the run as a quit
// does. Each case runs the real program on a game folder; the cases of a test run at once. The bounds
// are for start-up on a loaded machine; nothing here measures how fast a stop is answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runs.h"

namespace quarlo::player {
namespace {

using testing::game_lua;
using testing::kStuckCall;
using testing::run_program_cases;
using testing::stuck_line;

const std::string kEndingProject = "name = \"Ending\"\nentry = \"main.lua\"\n";
constexpr const char* kIdlePlay = "return function() end\n";

// One SIGTERM stops a Game.unload that never returns, as the time limit does: a Lua loop at the hook
// once the signal's grace has passed (quarlo-host-run fails the run for the error, as it fails any),
// a call the hook never reaches by the watchdog.
TEST(StopEndToEnd, OneSignalEndsAGameUnloadThatNeverReturns) {
  const std::string loop = game_lua("", "while true do end"), stuck = game_lua("", kStuckCall);
  const std::string stopped = "main.lua:5: stopped: SIGTERM asked the run to end";
  const std::string ready = "[main.lua] ready";
  run_program_cases({
              {"the player, a loop", nullptr, {"--headless"}, loop, ready, 0, {stopped, "[host] clean exit"}},
              {"quarlo-host-run, a loop", QUARLO_HOST_RUN_EXE, {"-headless"}, loop, ready, 1,
               {stopped, "[host] clean exit", "the game had 1 runtime error"}},
              {"quarlo-test --play, a loop", QUARLO_TEST_EXE, {"--play=play.lua"}, loop, ready, 1,
               {stopped, "SIGTERM ended the play run"}},
              {"the player, a stuck call", nullptr, {"--headless"}, stuck, ready, 0,
               {stuck_line("SIGTERM asked the run to end", "inside Game.unload")}},
              {"quarlo-host-run, a stuck call", QUARLO_HOST_RUN_EXE, {"-headless"}, stuck, ready, 0,
               {stuck_line("SIGTERM asked the run to end", "inside Game.unload")}},
              {"quarlo-test --play, a stuck call", QUARLO_TEST_EXE, {"--play=play.lua"}, stuck, ready, 1,
               {"SIGTERM ended the run; the game was stuck in a call that cannot be stopped, so the process ends "
                "here, inside Game.unload"}},
          },
          kEndingProject, {{"play.lua", kIdlePlay}});
}

// An object whose finalizer never returns is finalized as the game's state closes, after Game.unload;
// finalizers run with the count hook off, so only the watchdog ends them. quarlo-test prints the
// results it has and names the file.
TEST(StopEndToEnd, AFinalizerThatNeverReturnsAsTheGameClosesIsEnded) {
  const std::string main_lua =
      "local quarlo = require(\"quarlo\")\n"
      "local Game = { keep = setmetatable({}, { __gc = function() while true do end end }) }\n"
      "function Game.load() quarlo.log.info(\"ready\") end\n"
      "function Game.unload() quarlo.log.info(\"unload ran\") end\n"
      "return Game\n";
  const std::string test_file =
      "local t = require('quarlo').test\n"
      "KEEP = setmetatable({}, { __gc = function() while true do end end })  -- reachable until the close\n"
      "t.test('passes', function() assert(KEEP) end)\n"
      "t.test('passes too', function() assert(KEEP) end)\n";
  const std::string closing = "after Game.unload (a finalizer did not return as the game closed)";
  run_program_cases({
              {"the player after one SIGTERM", nullptr, {"--headless"}, main_lua, "[main.lua] ready", 0,
               {"[main.lua] unload ran", stuck_line("SIGTERM asked the run to end", closing)}},
              {"quarlo-host-run past -max-seconds", QUARLO_HOST_RUN_EXE, {"-headless", "-max-seconds=2"}, main_lua, "",
               1, {"[main.lua] unload ran", stuck_line("the run's time limit passed", closing)}},
              {"quarlo-test past --test-timeout", QUARLO_TEST_EXE, {"--test-timeout=2"}, main_lua, "", 1,
               {"no later test runs"},
               "ok passes\nok passes too\nFAIL tests/close.lua: the engine's close (its finalizers) ran longer than 2 "
               "s; stuck in a call that cannot be stopped, so the run ends here\n"},
          },
          kEndingProject, {{"game/tests/close.lua", test_file}});
}

// A SIGTERM while the entry's top level still runs (a long load) stops it as it stops a frame, and the
// run ends as a quit does: no failed load, no error scene, exit 0 (quarlo-test --play fails any run a
// signal ended, and says so).
TEST(StopEndToEnd, ASignalWhileTheGameLoadsEndsTheRunAsAQuitDoes) {
  const std::string main_lua = "local quarlo = require(\"quarlo\")\nquarlo.log.info(\"loading\")\nwhile true do end\n";
  const std::vector<std::string> logged = {"main.lua:3: stopped: SIGTERM asked the run to end",
                                           "[script] SIGTERM ended the run while the game loaded",
                                           "[host] SIGTERM received, exiting"};
  run_program_cases({
              {"the player", nullptr, {"--headless"}, main_lua, "[main.lua] loading", 0, logged, std::nullopt,
               "stopped while loading"},
              {"quarlo-host-run", QUARLO_HOST_RUN_EXE, {"-headless"}, main_lua, "[main.lua] loading", 0, logged,
               std::nullopt, "stopped while loading"},
              {"quarlo-test --play", QUARLO_TEST_EXE, {"--play=play.lua"}, main_lua, "[main.lua] loading", 1,
               {logged[0], logged[1], "SIGTERM ended the play run"}, std::nullopt, "stopped while loading"},
          },
          kEndingProject, {{"play.lua", kIdlePlay}});
}

// A frame-limited run gives each frame's game code 10 s: a loop past them is stopped at the hook, the
// frames after it run as before, and quarlo-test --play fails the run for the error it raised.
TEST(StopEndToEnd, AFrameLimitedRunStopsOneFrameThatRunsTooLong) {
  const std::string main_lua =
      "local quarlo = require(\"quarlo\")\n"
      "local Game = {}\n"
      "function Game.update()\n"
      "  local f = quarlo.time.frame()\n"
      "  if f == 3 then while true do end end\n"
      "  if f == 6 then quarlo.log.info(\"frame 6 ran\") end\n"
      "end\n"
      "return Game\n";
  run_program_cases({
              {"quarlo-test --play", QUARLO_TEST_EXE, {"--play=play.lua", "--max-frames=20"}, main_lua, "", 1,
               {"main.lua:5: game code ran for 10 s in one frame of a run limited to 20 frames; stopped it",
                "[main.lua] frame 6 ran", "the game had 1 runtime error (the first is above)"}},
          },
          kEndingProject, {{"play.lua", kIdlePlay}});
}

// Game code runs with no hook until a stop falls due, and the stop then reaches the coroutine that runs:
// a loop in a coroutine the game wraps or resumes, one inside another, one a test resumes, one made
// before the stop fell due and resumed after it (the test first catches the stop of its own loop), and
// one in a frame a test steps. Each ends at the signal's grace or the time limit, at its own line.
TEST(StopEndToEnd, AStopReachesTheCoroutineThatRuns) {
  const std::string wrapped = game_lua("coroutine.wrap(function() while true do end end)()");
  const std::string nested = game_lua(
      "local _, e = coroutine.resume(coroutine.create(function()\n"
      "    local _, e = coroutine.resume(coroutine.create(function() while true do end end))\n"
      "    error(e, 0)\n"
      "  end))\n"
      "  error(e, 0)");
  const std::string tests =
      "local t = require('quarlo').test\n"
      "local early = coroutine.create(function() while true do end end)\n"
      "t.test('spins in a coroutine', function()\n"
      "  print('spinning')\n"
      "  coroutine.wrap(function() while true do end end)()\n"
      "end)\n"
      "t.test('resumes a coroutine made before the stop', function()\n"
      "  pcall(function() while true do end end)\n"
      "  local _, e = coroutine.resume(early)\n"
      "  error(e, 0)\n"
      "end)\n"
      "t.test('steps a game that spins in a coroutine', function() t.step(t.load('main.lua'), 1) end)\n"
      "t.test('passes', function() end)\n";
  run_program_cases({
              {"the player, SIGTERM", nullptr, {"--headless"}, wrapped, "[main.lua] ready", 0,
               {"main.lua:4: stopped: SIGTERM asked the run to end", "[host] clean exit"}},
              {"quarlo-host-run past -max-seconds", QUARLO_HOST_RUN_EXE, {"-headless", "-max-seconds=2"}, nested, "", 1,
               {"main.lua:5: the run's time limit of 2 s has passed; stopped game code that was still running"}},
              {"quarlo-test, SIGTERM", QUARLO_TEST_EXE, {}, wrapped, "spinning", 1, {"SIGTERM ended the run"},
               "FAIL spins in a coroutine: tests/a.lua:5: tests/a.lua:5: stopped: SIGTERM asked the run to end\n"},
              {"quarlo-test past --test-timeout", QUARLO_TEST_EXE, {"--test-timeout=2"}, wrapped, "", 1,
               {"tests/a.lua:5: tests/a.lua:5: stopped: the test's time limit",
                "tests/a.lua:2: stopped: the test's time limit", "main.lua:4: stopped: the test's time limit"},
               "FAIL spins in a coroutine: ran longer than 2 s\nFAIL resumes a coroutine made before the stop: ran longer "
               "than 2 s\nFAIL steps a game that spins in a coroutine: ran longer than 2 s\nok passes\n"},
          },
          kEndingProject, {{"game/tests/a.lua", tests}});
}

// A parent that blocks real-time signals leaves them blocked across exec, the stop alarm's among them.
// A stop still reaches a game whose loop checks nothing, at the signal's grace or the time limit and not
// by the watchdog 5 s later, and Game.unload runs after it; quarlo-test goes on to the next test.
TEST(StopEndToEnd, AStopReachesASpinningGameStartedWithTheAlarmSignalBlocked) {
  const std::vector<int> blocked = {SIGRTMIN + 1};
  const std::string spin = game_lua("while true do end");
  const std::string tests =
      "local t = require('quarlo').test\n"
      "t.test('spins', function() while true do end end)\n"
      "t.test('passes', function() end)\n";
  const std::string limit = "main.lua:4: the run's time limit of 2 s has passed; stopped game code that was still running";
  const std::string unloaded = "[main.lua] unload ran", stuck = "stuck in a call that cannot be stopped";
  run_program_cases({
              {"the player, SIGTERM", nullptr, {"--headless"}, spin, "[main.lua] ready", 0,
               {"main.lua:4: stopped: SIGTERM asked the run to end", unloaded}, std::nullopt, stuck, blocked},
              {"the player past --max-seconds", nullptr, {"--headless", "--max-seconds=2"}, spin, "", 0,
               {limit, unloaded}, std::nullopt, stuck, blocked},
              {"quarlo-host-run past -max-seconds", QUARLO_HOST_RUN_EXE, {"-headless", "-max-seconds=2"}, spin, "", 1,
               {limit, unloaded}, std::nullopt, stuck, blocked},
              {"quarlo-test past --test-timeout", QUARLO_TEST_EXE, {"--test-timeout=2"}, spin, "", 1,
               {"tests/a.lua:2: stopped: the test's time limit"}, "FAIL spins: ran longer than 2 s\nok passes\n", stuck,
               blocked},
          },
          kEndingProject, {{"game/tests/a.lua", tests}});
}

}  // namespace
}  // namespace quarlo::player
