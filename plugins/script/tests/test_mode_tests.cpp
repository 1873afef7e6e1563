// test_mode_tests.cpp: test mode through the script plugin's hooks: the runner's frame accounting, the
// prelude's checks and expectations, synthetic input and name resolution, the fresh state of every
// load, and each test's own save folder.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>
#include <fstream>

#include "quarlo/payloads/platform_events.h"
#include "synthetic_input.h"
#include "test_run.h"
#include "testmode.h"

namespace quarlo::script {
namespace {

using testing::TestRun;
namespace fs = std::filesystem;

// A game that marks every callback in the global trace; `fail_at` (a global) makes that frame's update fail.
constexpr const char* kGame = R"(local quarlo = require("quarlo")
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
  return TestRun({{"game.lua", kGame}, {"tests/t.lua", test_file(body)}}, "tests/t.lua");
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
