// testmode.cpp: the test-mode runner.
//
// Frame accounting: a test that asks for n frames gets them on n consecutive host frames and resumes
// in the host frame of the last one; a test that ends without asking ends in the host frame that
// started it, and the next test starts at once in that same host frame. Only a failing game frame
// ends a host frame early: the next test then starts one host frame later. A test's thread is taken
// out of the registered list when the test starts, so exactly one reference owns it, and it is reset
// and released when the test ends.
//
// Time limit: each test arms the stop flag's deadline when it starts. Past it, the count hook stops its
// Lua code and the engine's long loops stop their calls, either of which fails the test; a test that
// only steps frames is caught at its next host frame. A test that ended with the deadline due ran out
// of time whatever it met, and what it was doing may be left half done, so the run ends there and the
// tests after it get a fresh engine.
#include "testmode.h"

#include "fonts/font_hooks.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <limits>
#include <system_error>

#include "bus_flow.h"
#include "fixed.h"
#include "frame.h"
#include "ns/net/net_step.h"
#include "ns/ui/ui.h"
#include "plugin_state.h"
#include "quarlo/core/number_text.h"
#include "quarlo/core/plugin.h"
#include "quarlo/core/stop_flag.h"
#include "quarlo/log/log.h"
#include "quarlo/paths/make_folder.h"
#include "quarlo/save/save_store.h"
#include "run_limit.h"
#include "stop_hook.h"
#include "synthetic_input.h"
#include "tasks.h"
#include "teal.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

namespace fs = std::filesystem;

std::string yield_message(std::string_view label) {
  return fmt::format("{}: a test function yielded outside quarlo.test.step", label);
}

lua_State* thread_of(lua_State* L, int ref) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_State* co = lua_tothread(L, -1);
  lua_pop(L, 1);  // the registry keeps it alive
  return co;
}

void release_ref(lua_State* L, int& ref) {
  if (ref) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  ref = 0;
}

std::string out_of_time(const TestRunner& runner) {
  return fmt::format("ran longer than {} s", number_text(runner.time_limit));
}

// Per test: the test clock, the save write times, the config override and the save folder start over,
// and the time limit starts.
void begin_test(TestRunner& runner, TestState& t) {
  RegisteredTest taken = t.tests[runner.started];
  t.tests[runner.started].coroutine = 0;
  runner.started += 1;
  t.clock = kTestClockStart;
  t.save_times.clear();
  t.config.reset();
  t.size.reset();  // every test's loads start at the project's window size
  if (runner.save_root) {
    fs::path folder = fresh_test_save_folder(*runner.save_root, runner.started);
    if (auto made = paths::make_folder(folder); !made)
      QLOG(Error, "script", "[script] cannot make the test's save folder {}: {}", folder.string(), made.error().message());
    save::set_save_root(folder);
  }
  runner.current = CurrentTest{taken.name, taken.coroutine, taken.line, std::chrono::steady_clock::now(), std::nullopt};
  if (runner.on_progress) runner.on_progress(runner);
  if (runner.time_limit > 0) arm_stop_deadline(StopCause::TestTimeLimit, runner.time_limit);
}

// Ends the current test; a test that ends with its time limit due ran out of time, whatever its outcome:
// it fails so (the error it met, which says where it was stopped, goes to the log) and ends the run.
void end_test(TestRunner& runner, lua_State* L, const TestState& t, std::optional<std::string> outcome) {
  bool timed_out = runner.time_limit > 0 && stop_due() == StopCause::TestTimeLimit;
  if (timed_out) {
    QLOG(Warn, "script", "[script] test \"{}\" {}: {}", runner.current->name, out_of_time(runner),
         outcome.value_or("it ended after its limit"));
    outcome = out_of_time(runner);
  }
  record_test_result(runner, L, std::move(outcome));
  if (timed_out) {
    runner.done = true;
    runner.fresh_engine = runner.started < t.tests.size();
  }
}

// Runs the source's top level as a chunk named "@" + entry; its errors name the entry when they name no file.
Result<void, ScriptError> run_test_file(ScriptRuntime& rt, const std::string& source, const std::string& entry) {
  lua_State* L = rt.lua();
  std::string chunk_name = "@" + entry;
  int status = luaL_loadbufferx(L, source.data(), source.size(), chunk_name.c_str(), "t");
  if (status == LUA_OK) status = lua_pcall(L, 0, 0, 0);
  if (status == LUA_OK) return {};
  ScriptError e = with_default_file(script_error_from_lua(L, status, -1), entry);
  lua_pop(L, 1);
  return err(std::move(e));
}

// A callback of the stepped game: its error as text.
Result<void, std::string> call_stepped(ScriptRuntime& rt, int game_ref, const char* name, CallbackArg arg = {}) {
  auto called = call_table_callback(rt, game_ref, name, arg);
  if (!called) return err(to_string(called.error()));
  return {};
}

thread_local std::shared_ptr<TestRunner> runner_slot;  // written by a test driver, taken by the plugin's init

}  // namespace

void install_test_runner(std::shared_ptr<TestRunner> runner) { runner_slot = std::move(runner); }
std::shared_ptr<TestRunner> take_test_runner() { return std::exchange(runner_slot, nullptr); }

Result<LoadedGame, std::vector<LoadError>> start_test_mode(const ScriptConfig& config, const TestRunner& runner,
                                                       const std::shared_ptr<FontState>& fonts) {
  using Errors = std::vector<LoadError>;
  auto source = compile_source(config);
  if (!source) return err(std::move(source).error());
  StateHandle state = new_game_state(config, nullptr, fonts);
  state->time.seed = runner.seed;
  state->test = std::make_shared<TestState>();
  state->test->seed = runner.seed;
  state->test->clock = kTestClockStart;
  state->draw.drawn.emplace();  // a test sees what each frame drew
  auto rt = new_script_runtime(config.entry, state);
  if (!rt) return err(Errors{rt.error()});
  install_run_limit(RunLimit{config.max_seconds, config.max_frames});
  if (runner.time_limit > 0) arm_stop_deadline(StopCause::TestTimeLimit, runner.time_limit);
  auto ran = run_test_file(**rt, *source, config.entry);
  bool timed_out = !ran && runner.time_limit > 0 && stop_due() == StopCause::TestTimeLimit;
  disarm_stop_deadline(StopCause::TestTimeLimit);
  if (timed_out) return err(Errors{ScriptError{"", 0, "", out_of_time(runner)}});
  if (!ran) return err(Errors{ran.error()});
  return LoadedGame{std::move(*rt), std::move(state)};
}

void test_mode_frame(PluginContext& ctx) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  TestRunner& runner = *p.test_runner;
  if (!p.runtime || !p.state) {
    runner.done = true;
  } else if (tick_test_runner(runner, *p.runtime, p.state) && ctx.frame()) {
    finish_frame(*p.state, *ctx.frame());
  }
  if (p.state) ui_update(*p.state, ctx);
  flush_font_uploads(ctx);
  flush_engine_messages(ctx);
  sync_event_subscriptions(ctx);
}

void begin_test_mode_close(TestRunner& runner) {
  runner.closing = true;
  if (runner.on_progress) runner.on_progress(runner);
  if (runner.time_limit > 0) arm_stop_deadline(StopCause::TestTimeLimit, runner.time_limit);
}

bool tick_test_runner(TestRunner& runner, ScriptRuntime& rt, const StateHandle& state) {
  if (runner.done) return false;
  lua_State* L = rt.lua();
  std::string label = state->entry_name;
  const TestState& t = *state->test;
  bool ran = false;
  if (runner.current && runner.time_limit > 0 && stop_due() == StopCause::TestTimeLimit) {
    end_test(runner, L, t, std::string(stop_message(StopCause::TestTimeLimit)));  // frames with no long code
    return false;
  }
  if (runner.current && runner.current->pending) {
    PendingStep& step = *runner.current->pending;
    auto frame = step_game_frame(rt, state, step);
    ran = true;
    if (step.frames > 0) step.frames -= 1;
    if (!frame) {
      end_test(runner, L, t, std::move(frame).error());
      return true;
    }
    if (step.frames > 0) return true;
    release_ref(L, step.game_ref);
    runner.current->pending.reset();
  }
  for (;;) {
    if (runner.done) return ran;
    if (!runner.current) {
      if (!stop_signal_name(stop_raised()).empty()) return ran;  // the run is ending: no test starts
      if (runner.started >= t.tests.size()) {
        runner.done = true;
        return ran;
      }
      begin_test(runner, *state->test);
    }
    lua_State* test_thread = thread_of(L, runner.current->coroutine);
    state->test->running_test = test_thread;
    ResumeOutcome outcome = resume_test(L, runner.current->coroutine, label);
    state->test->running_test = nullptr;
    switch (outcome.kind) {
      case ResumeOutcome::Yielded: runner.current->pending = outcome.step; return ran;
      case ResumeOutcome::Passed: end_test(runner, L, t, std::nullopt); break;
      case ResumeOutcome::Failed: end_test(runner, L, t, std::move(outcome.message)); break;
    }
  }
}

ResumeOutcome resume_test(lua_State* L, int coroutine, std::string_view label) {
  lua_State* co = thread_of(L, coroutine);
  if (!co) return {ResumeOutcome::Failed, yield_message(label), {}};
  int nres = 0;
  int status = resume_watched(co, L, 0, &nres);
  if (status == LUA_OK) {
    lua_pop(co, nres);
    return {ResumeOutcome::Passed, {}, {}};
  }
  if (status != LUA_YIELD) {
    std::string text = to_string(script_error_from_lua(co, status, -1));
    lua_pop(co, 1);
    return {ResumeOutcome::Failed, std::move(text), {}};
  }
  int first = lua_gettop(co) - nres + 1;
  bool good = nres >= 2 && lua_type(co, first) == LUA_TTABLE && lua_isinteger(co, first + 1) &&
              lua_tointeger(co, first + 1) >= 1;
  if (!good) {
    lua_pop(co, nres);
    return {ResumeOutcome::Failed, yield_message(label), {}};
  }
  lua_Integer n = lua_tointeger(co, first + 1);
  PendingStep step;
  step.frames = static_cast<uint32_t>(std::min<lua_Integer>(n, std::numeric_limits<uint32_t>::max()));
  lua_pushvalue(co, first);
  step.game_ref = luaL_ref(co, LUA_REGISTRYINDEX);
  lua_pop(co, nres);
  return {ResumeOutcome::Yielded, {}, step};
}

Result<void, std::string> step_game_frame(ScriptRuntime& rt, const StateHandle& state, const PendingStep& step) {
  int game = step.game_ref;
  auto input = run_test_input_phase(rt, state, game);
  if (!input) return err(to_string(input.error()));
  math::Vec2 size{0, 0};
  if (state->test->size) size = {state->test->size->first, state->test->size->second};
  begin_frame(*state, kTestFrameDt, size);
  auto dt = static_cast<double>(kTestFrameDt);
  uint32_t steps = fixed_step_advance(state->time.clock, dt);
  if (auto r = net_fixed_update(rt, *state, game, steps); !r) return err(to_string(r.error()));
  if (auto r = call_stepped(rt, game, "update", dt); !r) return r;
  std::vector<ScriptError> task_errors = async_step(rt, *state);
  if (!task_errors.empty()) return err(to_string(task_errors.front()));
  if (auto r = call_stepped(rt, game, "draw"); !r) {
    end_frame_draws(*state);
    return r;
  }
  if (auto r = run_ui_frame(*state, rt.lua(), [&] { return call_stepped(rt, game, "ui"); }); !r) return r;
  for (auto& [code, frames] : state->test->held) {
    if (frames && *frames > 0) *frames -= 1;
  }
  return {};
}

void record_test_result(TestRunner& runner, lua_State* L, std::optional<std::string> outcome) {
  if (!runner.current) return;
  CurrentTest test = std::move(*runner.current);
  runner.current.reset();
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - test.started_at);
  runner.results.push_back(TestResult{test.name, std::move(outcome), elapsed, test.line});
  disarm_stop_deadline(StopCause::TestTimeLimit);
  if (runner.on_progress) runner.on_progress(runner);
  if (lua_State* co = test.coroutine ? thread_of(L, test.coroutine) : nullptr) reset_thread_watched(co);
  release_ref(L, test.coroutine);
  if (test.pending) release_ref(L, test.pending->game_ref);
}

bool push_stepped_game_table(const ScriptPlugin& plugin, lua_State* L) {
  const TestRunner* runner = plugin.test_runner.get();
  if (!runner || !runner->current || !runner->current->pending) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, runner->current->pending->game_ref);
  return true;
}

fs::path fresh_test_save_folder(const fs::path& root, uint64_t n) {
  fs::path folder = root / fmt::format("test_{}", n);
  bool deletable = !root.empty() && !root.lexically_normal().relative_path().empty();
  if (deletable) {
    std::error_code ignored;  // a folder that cannot be deleted is still used
    fs::remove_all(folder, ignored);
  }
  return folder;
}

}  // namespace quarlo::script
