// time.cpp: quarlo.time. It only reads: the runtime advances game time at the start of every running
// frame and owns the fixed-step clock.
#include "ns/time/time.h"

#include <lua.hpp>

#include <chrono>

#include "binding.h"
#include "fixed.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

ArgResult<int> now(lua_State* L) {
  lua_pushnumber(L, script_state(L).time.elapsed);
  return 1;
}

ArgResult<int> frame(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(script_state(L).time.frame_number));
  return 1;
}

ArgResult<int> dt(lua_State* L) {
  lua_pushnumber(L, script_state(L).time.dt);
  return 1;
}

ArgResult<int> alpha(lua_State* L) {
  lua_pushnumber(L, fixed_alpha(script_state(L).time.clock));
  return 1;
}

ArgResult<int> clock(lua_State* L) {
  std::chrono::duration<double> since = std::chrono::steady_clock::now() - script_state(L).time.clock_base;
  lua_pushnumber(L, since.count());
  return 1;
}

ArgResult<int> unix_time(lua_State* L) {
  const ScriptState& s = script_state(L);
  if (s.test) {
    lua_pushnumber(L, s.test->clock);
    return 1;
  }
  std::chrono::duration<double> since = std::chrono::system_clock::now().time_since_epoch();
  lua_pushnumber(L, since.count() > 0 ? since.count() : 0.0);
  return 1;
}

constexpr ApiFunction kFunctions[] = {
    {"now", lua_entry<now>},     {"frame", lua_entry<frame>}, {"dt", lua_entry<dt>},
    {"alpha", lua_entry<alpha>}, {"clock", lua_entry<clock>}, {"unix", lua_entry<unix_time>},
};

}  // namespace

void register_time_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state) {
  state->time.clock_base = std::chrono::steady_clock::now();
  install_namespace(L, quarlo_index, field, kFunctions);
}

}  // namespace quarlo::script
