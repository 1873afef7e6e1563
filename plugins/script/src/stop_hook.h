// stop_hook.h: the count hook that stops running game code, installed only while a stop is due.
//
// Any hook makes Lua trace every instruction, so ordinary frames run with none. When a stop falls due
// the stop alarm interrupts the game thread, and its handler installs the hook on every thread that may
// be running game code: the main thread of each live game state and each coroutine on the chain of
// resumes under way. A coroutine entered while a stop is due gets the hook as it is entered. The hook
// raises the stop's text at the running line (raise_stop_error); one that finds nothing due takes itself
// off again, so the frames after a stop run untraced. Code stuck in one C call never meets it: the
// watchdog ends that.
#pragma once

struct lua_State;

namespace quarlo::script {

// Instructions between two calls of the hook while it is installed: a loop is stopped within a fraction
// of a millisecond of its stop falling due.
inline constexpr int kHookInstructions = 100000;

// Ties a new game state to the hook for as long as it lives (a userdata in its registry lets go as the
// state closes) and makes the calling thread the one the stop alarm interrupts. Raises a Lua error when
// out of memory, so call it inside a protected call. Where the system gives no alarm the hook stays on
// every game state for good.
void watch_game_state(lua_State* L);

// lua_resume, with `co` on the chain of running threads meanwhile and the hook installed on the thread
// entered or returned to while a stop is due. Every resume of game code goes through it.
int resume_watched(lua_State* co, lua_State* from, int nargs, int* nresults);

// lua_resetthread, with `co` on the chain while its pending to-be-closed variables close.
int reset_thread_watched(lua_State* co);

}  // namespace quarlo::script
