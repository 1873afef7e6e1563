// The stop hook: the game's coroutine functions behave as the standard library's; game code runs without it, the stop alarm puts it where the code runs once a stop falls
// due (the state's own thread, a coroutine of the game's, one made before the stop, a second state), and
// it takes itself off once nothing is due. The stops are due from the start or fall due while an endless
// loop runs, so no case depends on how fast the machine is; the waits are bounded only against a hang.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "lua_eval.h"
#include "quarlo/core/stop_flag.h"
#include "runtime.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

using testing::eval;

// A stop that falls due while the loops below spin.
constexpr double kSoon = 0.05;

std::unique_ptr<ScriptRuntime> make_runtime() {
  auto rt = new_script_runtime("main.tl", new_script_state("main.tl"));
  EXPECT_TRUE(rt) << to_string(rt.error());
  return std::move(*rt);
}

bool hooked(lua_State* L) { return lua_gethookmask(L) != 0; }

// No stop before or after a case.
struct NoStop {
  NoStop() { reset(); }
  ~NoStop() { reset(); }
  static void reset() {
    for (StopCause c : {StopCause::TestTimeLimit, StopCause::Terminate}) disarm_stop_deadline(c);
    clear_stop();
  }
};

// Raises `cause` due in `seconds`: a test's limit as an armed deadline, a signal's stop as a raised one.
void stop_in(StopCause cause, double seconds) {
  if (cause == StopCause::TestTimeLimit) arm_stop_deadline(cause, seconds);
  else raise_stop(cause, seconds);
}

// Waits until the alarm has put the hook on L.
bool wait_until_hooked(lua_State* L) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!hooked(L)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
  }
  return true;
}

// coroutine.resume, wrap and close go through the hook's resume; each snippet gives what the standard
// library gives in a plain Lua state: results, statuses, errors and their positions, closed variables.
TEST(StopHook, TheGamesCoroutineFunctionsBehaveAsTheStandardOnes) {
  const char* snippets[] = {
      "local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b) return c * 2, 'done' end)\n"
      "local r, s = {coroutine.resume(co, 1, 2)}, {coroutine.resume(co, 5)}\n"
      "return r[1], r[2], s[1], s[2], s[3], coroutine.status(co)",
      "local co = coroutine.create(function() end) coroutine.resume(co) return coroutine.resume(co)",
      "local co co = coroutine.create(function() return coroutine.resume(co) end) return coroutine.resume(co)",
      "return coroutine.resume(coroutine.create(function() error('boom') end))",
      "local ok, e = coroutine.resume(coroutine.create(function() error({}) end)) return ok, type(e)",
      "local f = coroutine.wrap(function(a) local b = coroutine.yield(a) return b, 'end' end) return f(1), f(2)",
      "local f = coroutine.wrap(function() error('boom') end)\nf()",
      "local f = coroutine.wrap(function() error({}) end) local ok, e = pcall(f) return ok, type(e)",
      "local f = coroutine.wrap(function() end) f() return pcall(f)",
      "local closed = false\nlocal f = coroutine.wrap(function()\n"
      "  local x <close> = setmetatable({}, {__close = function() closed = true end}) error('boom')\nend)\n"
      "local ok, e = pcall(f) return ok, e, closed",
      "local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)\n"
      "return coroutine.close(co), coroutine.status(co), coroutine.close(co)",
      "local co = coroutine.create(function()\n"
      "  local x <close> = setmetatable({}, {__close = function() error('in close') end}) coroutine.yield()\nend)\n"
      "coroutine.resume(co) return coroutine.close(co)",
      "return coroutine.wrap(function() return pcall(coroutine.close, coroutine.running()) end)()",
      "local outer outer = coroutine.create(function()\n"
      "  return coroutine.resume(coroutine.create(function() return pcall(coroutine.close, outer) end))\nend)\n"
      "return coroutine.resume(outer)",
      "return pcall(coroutine.resume, 1)",
      "return pcall(coroutine.wrap, 1)",
      "return pcall(coroutine.close, {})",
      "return select('#', coroutine.resume(coroutine.create(function() return table.unpack({}, 1, 200) end)))",
  };
  NoStop clean;
  auto rt = make_runtime();
  lua_State* plain = luaL_newstate();
  luaL_openlibs(plain);
  for (const char* code : snippets) {
    SCOPED_TRACE(code);
    std::string standard = eval(plain, code);
    EXPECT_EQ(eval(rt->lua(), code), standard);
  }
  lua_close(plain);
}

TEST(StopHook, GameCodeRunsWithoutTheHookWhileNoStopIsDue) {
  NoStop clean;
  auto rt = make_runtime();
  lua_State* L = rt->lua();
  arm_stop_deadline(StopCause::TestTimeLimit, 3600);  // a limit far off costs nothing meanwhile
  EXPECT_EQ(eval(L, "CO = coroutine.create(function() for _ = 1, 1000 do coroutine.yield() end end)\n"
                    "for _ = 1, 300000 do coroutine.resume(CO) end\n"
                    "return coroutine.status(CO)"),
            "ok: dead");
  EXPECT_FALSE(hooked(L));
  lua_getglobal(L, "CO");
  EXPECT_FALSE(hooked(lua_tothread(L, -1)));
  lua_pop(L, 1);
}

// Each loop runs when the stop falls due; each is stopped at its own line, for a test's limit and for
// a signal's stop alike.
TEST(StopHook, ALoopIsStoppedWhereverItRunsWhenTheStopFallsDue) {
  const struct {
    const char* name;
    const char* code;
    const char* error;  // after "error: main.tl:"
  } cases[] = {
      {"the state's own thread", "while true do end", "1: stopped: {}"},
      {"coroutine.resume", "local ok, e = coroutine.resume(coroutine.create(function()\n  while true do end\nend))\nerror(e, 0)",
       "2: stopped: {}"},
      {"coroutine.wrap", "coroutine.wrap(function()\n  while true do end\nend)()", "1: main.tl:2: stopped: {}"},
      {"a coroutine inside a coroutine",
       "coroutine.wrap(function()\n  coroutine.wrap(function()\n    while true do end\n  end)()\nend)()",
       "1: main.tl:2: main.tl:3: stopped: {}"},
      {"a to-be-closed variable closed by coroutine.close",
       "local co = coroutine.create(function()\n"
       "  local held <close> = setmetatable({}, {__close = function() while true do end end})\n"
       "  coroutine.yield()\nend)\ncoroutine.resume(co)\nlocal ok, e = coroutine.close(co)\nerror(e, 0)",
       "2: stopped: {}"},
      {"an async task", "local quarlo = require('quarlo')\nquarlo.async.spawn(function()\n  while true do end\nend)\n"
                        "error('the task returned', 0)",
       ""},
  };
  for (StopCause cause : {StopCause::TestTimeLimit, StopCause::Terminate}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::string(stop_message(cause)));
      NoStop clean;
      auto rt = make_runtime();
      stop_in(cause, kSoon);
      std::string expected = *c.error ? "error: main.tl:" + std::string(c.error) : "error: the task returned";
      size_t at = expected.find("{}");
      if (at != std::string::npos) expected.replace(at, 2, std::string(stop_message(cause)).substr(9));
      EXPECT_EQ(eval(rt->lua(), c.code), expected);
    }
  }
}

// A coroutine that was suspended when the stop fell due is not on the chain the alarm reaches; it gets
// the hook as it is resumed. So does a state made while the stop is due.
TEST(StopHook, ACoroutineOrAStateEnteredAfterTheStopFellDueIsStopped) {
  NoStop clean;
  auto rt = make_runtime();
  lua_State* L = rt->lua();
  ASSERT_EQ(eval(L, "EARLY = coroutine.create(function()\n  coroutine.yield()\n  while true do end\nend)\n"
                    "return coroutine.resume(EARLY)"),
            "ok: true");
  stop_in(StopCause::TestTimeLimit, 0);
  ASSERT_TRUE(wait_until_hooked(L));
  lua_getglobal(L, "EARLY");
  EXPECT_FALSE(hooked(lua_tothread(L, -1)));
  lua_pop(L, 1);
  EXPECT_EQ(eval(L, "return coroutine.resume(EARLY)"), "ok: false, main.tl:3: stopped: the test's time limit");

  auto later = make_runtime();
  EXPECT_TRUE(hooked(later->lua()));
  EXPECT_EQ(eval(later->lua(), "while true do end"), "error: main.tl:1: stopped: the test's time limit");
}

// Of two live states, the alarm reaches the one that runs, whichever was made first.
TEST(StopHook, EveryLiveStateIsReached) {
  NoStop clean;
  auto first = make_runtime();
  auto second = make_runtime();
  stop_in(StopCause::TestTimeLimit, kSoon);
  EXPECT_EQ(eval(first->lua(), "while true do end"), "error: main.tl:1: stopped: the test's time limit");
  EXPECT_TRUE(hooked(second->lua()));
}

// Once the stop is over, the next call of the hook on each thread finds nothing due and takes it off:
// the state's thread, and a coroutine made while its creator still had the hook (it starts with a copy).
TEST(StopHook, AfterTheStopTheHookTakesItselfOff) {
  NoStop clean;
  auto rt = make_runtime();
  lua_State* L = rt->lua();
  stop_in(StopCause::TestTimeLimit, kSoon);
  ASSERT_EQ(eval(L, "while true do end"), "error: main.tl:1: stopped: the test's time limit");
  disarm_stop_deadline(StopCause::TestTimeLimit);
  ASSERT_TRUE(hooked(L));
  ASSERT_EQ(eval(L, "CO = coroutine.create(function() for _ = 1, 300000 do end end)"), "ok:");
  lua_getglobal(L, "CO");
  lua_State* co = lua_tothread(L, -1);
  lua_pop(L, 1);  // the global keeps it
  ASSERT_TRUE(hooked(co));
  EXPECT_EQ(eval(L, "coroutine.resume(CO)\nfor _ = 1, 300000 do end\nreturn coroutine.status(CO)"), "ok: dead");
  EXPECT_FALSE(hooked(L));
  EXPECT_FALSE(hooked(co));

  stop_in(StopCause::TestTimeLimit, kSoon);  // and the next stop puts it back
  EXPECT_EQ(eval(L, "while true do end"), "error: main.tl:1: stopped: the test's time limit");
}

}  // namespace
}  // namespace quarlo::script
