// run_limit.h: game code that does not return is stopped: once the run's time or frame limit has passed,
// and whenever the process-wide stop flag is due (a test's time limit, a signal that asked the run to end).
#pragma once

#include <cstdint>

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
// In a frame-limited run, seconds one frame's game code may run before it is stopped.
inline constexpr double kFrameBudget = 10.0;

// Installs the count hook on a new game state (coroutines made later inherit it). Once the stop flag is
// due it raises the cause's text (stop_message) at the running line; a run limit below words it as its own.
void install_stop_hook(lua_State* L);

// With a limit, gives L's hook the run's limits: the stop flag's deadline is armed at the time limit plus
// the grace, and the hook then raises "the run's time limit of {} s has passed; stopped game code that
// was still running"; a frame that overran its budget raises "game code ran for {} s in one frame of a
// run limited to {} frames; stopped it". Without one, does nothing.
void install_run_limit(lua_State* L, const RunLimit& limit);
// A frame begins: a frame-limited run's budget starts again from now.
void mark_run_frame(lua_State* L);

}  // namespace quarlo::script
