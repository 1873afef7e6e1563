// testmode.h: test mode: the run of one test file's tests, each a coroutine that asks for game frames,
// run one per host frame at a fixed 1/60 s.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "load.h"
#include "quarlo/core/result.h"
#include "quarlo/script/test_runner.h"

struct lua_State;

namespace quarlo {
class PluginContext;
}

namespace quarlo::script {

// The frame time of a test frame, and the same value widened (what Game.update is given).
inline constexpr float kTestFrameDt = 1.0f / 60.0f;

// The entry (the test file) checked and compiled, a fresh state with a TestState (the runner's seed, the
// clock at its start), the runtime with quarlo.test, and the file's top level run within the runner's
// time limit: it registers the tests. No test runs yet.
[[nodiscard]] Result<LoadedGame, std::vector<LoadError>> start_test_mode(const ScriptConfig& config,
                                                                       const TestRunner& runner,
                                                                       const std::shared_ptr<FontState>& fonts = nullptr);

// The update hook's whole work in test mode.
void test_mode_frame(PluginContext& ctx);

// The engine is closing: the driver hears of it (`closing`, through on_progress), and the closing of the
// Lua state, whose finalizers are the last code of the file, gets one test's time limit.
void begin_test_mode_close(TestRunner& runner);

// One host frame of the run: at most one game frame, then as many tests as end without asking for
// frames. True when a game frame ran. A test that runs past the runner's time limit fails with "ran
// longer than {} s" and ends the run; the tests after it are left to a fresh engine (`fresh_engine`).
bool tick_test_runner(TestRunner& runner, ScriptRuntime& rt, const StateHandle& state);

// What one resume of a test gave.
struct ResumeOutcome {
  enum Kind { Passed, Failed, Yielded } kind = Passed;
  std::string message;   // Failed
  PendingStep step;      // Yielded
};
// Resumes the test thread under registry reference `coroutine`; `label` names the file in messages.
ResumeOutcome resume_test(lua_State* L, int coroutine, std::string_view label);

// One frame of the game a test steps: the input phase, the frame clock, fixed steps, update, tasks,
// draw, the UI frame, then the held inputs count down. The first error ends it and is its message.
[[nodiscard]] Result<void, std::string> step_game_frame(ScriptRuntime& rt, const StateHandle& state,
                                                        const PendingStep& step);

// Ends the current test with its outcome (none: passed), disarms its time limit and releases its thread
// and pending step.
void record_test_result(TestRunner& runner, lua_State* L, std::optional<std::string> outcome);

struct ScriptPlugin;
// The game table of the current test's pending step, pushed onto L as a new reference: the table the
// inbound network dispatch calls when the runtime holds no Game table (the test file's own session).
// False, pushing nothing, without a runner, a current test or a pending step.
bool push_stepped_game_table(const ScriptPlugin& plugin, lua_State* L);

// The save folder of the n-th test (1-based) beneath `root`, emptied: an old folder of that name is
// deleted without following links, unless `root` is empty or a file system root.
std::filesystem::path fresh_test_save_folder(const std::filesystem::path& root, uint64_t n);

}  // namespace quarlo::script
