// run_limit.cpp: the run's limits and the words of a stop the hook raises.
//
// Both limits are the stop flag's deadline, so the stop hook (stop_hook.cpp), which the flag's alarm
// installs once the deadline has passed, and the engine's long loops end game code at the same moment,
// and code stuck in a call that never reaches the hook meets the watchdog. The flag holds one deadline:
// the sooner of the run's and the open frame budget's. The run's limits live with the main thread, which
// runs every game state of the process.
#include "run_limit.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "quarlo/core/number_text.h"
#include "quarlo/core/stop_flag.h"
#include "quarlo/core/stop_signals.h"

namespace quarlo::script {
namespace {

using Clock = std::chrono::steady_clock;

struct RunWatch {
  RunLimit limit;
  std::optional<Clock::time_point> run_deadline;    // a time-limited run: when its game code is stopped
  std::optional<Clock::time_point> frame_deadline;  // a frame-limited run, while a budget is open
  int depth = 0;                                    // FrameBudget scopes open
};

thread_local RunWatch watch;

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

double seconds_until(Clock::time_point t) { return std::chrono::duration<double>(t - Clock::now()).count(); }

void arm_sooner() {
  const RunWatch& w = watch;
  if (w.frame_deadline && (!w.run_deadline || *w.frame_deadline < *w.run_deadline))
    arm_stop_deadline(StopCause::FrameTimeLimit, seconds_until(*w.frame_deadline));
  else if (w.run_deadline)
    arm_stop_deadline(StopCause::RunTimeLimit, seconds_until(*w.run_deadline));
}

// Raises the message at the running line: inside a hook, stack level 0 is the game code that was
// interrupted.
[[noreturn]] void stop(lua_State* L, const std::string& message) {
  luaL_where(L, 0);
  lua_pushlstring(L, message.data(), message.size());
  lua_concat(L, 2);
  lua_error(L);
  std::abort();  // lua_error does not return
}

}  // namespace

void raise_stop_error(lua_State* L, StopCause due) {
  const RunLimit& limit = watch.limit;
  if (due == StopCause::RunTimeLimit && limit.seconds > 0) {
    stop(L, fmt::format("the run's time limit of {} s has passed; stopped game code that was still running",
                        number_text(limit.seconds)));
  }
  if (due == StopCause::FrameTimeLimit && limit.frames != 0) {
    stop(L, fmt::format("game code ran for {} s in one frame of a run limited to {} frames; stopped it",
                        number_text(kFrameBudget), limit.frames));
  }
  stop(L, std::string(stop_message(due)));
}

void install_run_limit(const RunLimit& limit) {
  RunWatch& w = watch;
  w.limit = limit;
  w.run_deadline.reset();
  if (limit.seconds > 0) w.run_deadline = after(limit.seconds + kRunLimitGrace);
  w.frame_deadline.reset();
  if (limit.frames != 0 && w.depth > 0) w.frame_deadline = after(kFrameBudget);  // the open stretch's budget
  arm_sooner();
}

FrameBudget::FrameBudget() {
  RunWatch& w = watch;
  if (w.depth++ > 0 || w.limit.frames == 0) return;
  w.frame_deadline = after(kFrameBudget);
  arm_sooner();
}

FrameBudget::~FrameBudget() {
  RunWatch& w = watch;
  if (--w.depth > 0 || !w.frame_deadline) return;
  w.frame_deadline.reset();
  bool budget_stopped = stop_raised() == StopCause::FrameTimeLimit;
  disarm_stop_deadline(StopCause::FrameTimeLimit);
  // A signal that came while the budget's stop was raised found the flag taken; it stands now.
  if (StopCause signal = stop_signal_received(); budget_stopped && signal != StopCause::None)
    raise_stop(signal, kSignalStopGrace);
  arm_sooner();
}

}  // namespace quarlo::script
