// coroutine_lib.h: coroutine.resume, coroutine.wrap and coroutine.close for game code: the standard
// library's behaviour and messages, with every switch into a coroutine made through resume_watched, so
// a due stop reaches the coroutine that runs.
#pragma once

struct lua_State;

namespace quarlo::script {

// Replaces the three functions in the coroutine library's table at `index`.
void install_watched_coroutines(lua_State* L, int index);

}  // namespace quarlo::script
