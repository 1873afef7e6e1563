// run_limit.h: game code that does not return is stopped: once the run's time limit has passed, once one
// frame's code of a frame-limited run has used up its budget, and whenever the process-wide stop flag is
// due for another reason (a test's time limit, a signal that asked the run to end).
#pragma once

#include <cstdint>

#include "quarlo/core/stop_flag.h"

struct lua_State;

namespace quarlo::script {

// The run's limits as the command line gave them; 0: none.
struct RunLimit {
  double seconds = 0;   // --max-seconds: the run ends that long after the game loads
  uint64_t frames = 0;  // --max-frames: the run ends after that many frames
};

// Seconds game code may keep running past the time limit: the host ends the run at its next frame,
// so only code that never returns meets the error.
inline constexpr double kRunLimitGrace = 1.0;

// Raises the due stop's text (stop_message) at the running line of `L`, from the stop hook; a run limit
// below words it as its own.
[[noreturn]] void raise_stop_error(lua_State* L, StopCause due);

// Gives the run's limits to the hook and the stop flag; called for every game state made (a load, a
// reload, a test file), with or without limits. A time limit arms the flag's deadline at the limit plus
// the grace from now, and the hook then raises "the run's time limit of {} s has passed; stopped game
// code that was still running". Main thread.
void install_run_limit(const RunLimit& limit);

// One stretch of game code the engine runs: a frame's update, a message's handlers, the load, the
// unload and the closing of the state. In a frame-limited run it may run kFrameBudget seconds; past
// them the stop flag is due (FrameTimeLimit): the hook raises "game code ran for {} s in one frame of a
// run limited to {} frames; stopped it", the engine's long loops stop, and a call that never returns
// meets the watchdog. A scope opened inside another shares the outer one's budget. The stop the budget
// raised ends with the scope, so the code after it starts afresh. Main thread.
class FrameBudget {
 public:
  FrameBudget();
  ~FrameBudget();
  FrameBudget(const FrameBudget&) = delete;
  FrameBudget& operator=(const FrameBudget&) = delete;
};

}  // namespace quarlo::script
