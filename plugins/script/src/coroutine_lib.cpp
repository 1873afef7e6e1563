// coroutine_lib.cpp: the standard library's resume, wrap and close, word for word in what they return
// and raise, over resume_watched and reset_thread_watched.
#include "coroutine_lib.h"

#include <lua.hpp>

#include "stop_hook.h"

namespace quarlo::script {
namespace {

lua_State* coroutine_arg(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argexpected(L, co, 1, "thread");
  return co;
}

// Moves `narg` values from L into co and resumes it: the count of its results, now on L, or -1 with
// the error on L.
int resume_coroutine(lua_State* L, lua_State* co, int narg) {
  if (!lua_checkstack(co, narg)) {
    lua_pushliteral(L, "too many arguments to resume");
    return -1;
  }
  lua_xmove(L, co, narg);
  int nres = 0;
  int status = resume_watched(co, L, narg, &nres);
  if (status == LUA_OK || status == LUA_YIELD) {
    if (!lua_checkstack(L, nres + 1)) {
      lua_pop(co, nres);
      lua_pushliteral(L, "too many results to resume");
      return -1;
    }
    lua_xmove(co, L, nres);
    return nres;
  }
  lua_xmove(co, L, 1);
  return -1;
}

int co_resume(lua_State* L) {
  lua_State* co = coroutine_arg(L);
  int r = resume_coroutine(L, co, lua_gettop(L) - 1);
  if (r < 0) {
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;  // false, the error
  }
  lua_pushboolean(L, 1);
  lua_insert(L, -(r + 1));
  return r + 1;  // true, the results
}

// The function coroutine.wrap returns: an error of the coroutine closes it and is raised in the caller,
// a text with the caller's position in front.
int wrapped_call(lua_State* L) {
  lua_State* co = lua_tothread(L, lua_upvalueindex(1));
  int r = resume_coroutine(L, co, lua_gettop(L));
  if (r >= 0) return r;
  int status = lua_status(co);
  if (status != LUA_OK && status != LUA_YIELD) {  // the error came from inside the coroutine
    status = reset_thread_watched(co);            // closes its to-be-closed variables
    if (status == LUA_OK) return 0;
    lua_xmove(co, L, 1);
  }
  if (status != LUA_ERRMEM && lua_type(L, -1) == LUA_TSTRING) {
    luaL_where(L, 1);
    lua_insert(L, -2);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

int co_wrap(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_State* co = lua_newthread(L);
  lua_pushvalue(L, 1);
  lua_xmove(L, co, 1);
  lua_pushcclosure(L, wrapped_call, 1);
  return 1;
}

enum class CoStatus { Running, Dead, Suspended, Normal };
constexpr const char* kCoroutineStatusNames[] = {"running", "dead", "suspended", "normal"};

CoStatus coroutine_status(lua_State* L, lua_State* co) {
  if (L == co) return CoStatus::Running;
  switch (lua_status(co)) {
    case LUA_YIELD: return CoStatus::Suspended;
    case LUA_OK: {
      lua_Debug ar;
      if (lua_getstack(co, 0, &ar)) return CoStatus::Normal;               // it resumed the one running
      return lua_gettop(co) == 0 ? CoStatus::Dead : CoStatus::Suspended;  // or not yet started
    }
    default: return CoStatus::Dead;  // it ended in an error
  }
}

int co_close(lua_State* L) {
  lua_State* co = coroutine_arg(L);
  CoStatus status = coroutine_status(L, co);
  if (status != CoStatus::Dead && status != CoStatus::Suspended) {
    return luaL_error(L, "cannot close a %s coroutine", kCoroutineStatusNames[static_cast<int>(status)]);
  }
  if (reset_thread_watched(co) == LUA_OK) {
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushboolean(L, 0);
  lua_xmove(co, L, 1);
  return 2;  // false, the error of a closing variable
}

}  // namespace

void install_watched_coroutines(lua_State* L, int index) {
  static const luaL_Reg funcs[] = {{"resume", co_resume}, {"wrap", co_wrap}, {"close", co_close}, {nullptr, nullptr}};
  lua_pushvalue(L, index);
  luaL_setfuncs(L, funcs, 0);
  lua_pop(L, 1);
}

}  // namespace quarlo::script
