// script_state.cpp: making a ScriptState and tying it to a Lua state.
//
// The Lua state owns one handle, in a registry userdata released when the state closes; the raw
// pointer sits in the state's extra space (copied into every coroutine), so an API function reaches
// the state without a table lookup.
#include "script_state.h"

#include <lua.hpp>

#include <new>

#include "errors.h"
#include "ns/ui/ui_state.h"
#include "quarlo/core/check.h"

namespace quarlo::script {
namespace {

constexpr const char* kStateKey = "quarlo.state";

// Resets rather than destroys, so a second call finds an empty handle.
int handle_gc(lua_State* L) {
  if (auto* handle = static_cast<StateHandle*>(lua_touserdata(L, 1))) handle->reset();
  return 0;
}

}  // namespace

StateHandle new_script_state(std::string entry_name) {
  auto state = std::make_shared<ScriptState>();
  state->entry_name = std::move(entry_name);
  state->ui.handle = new_shared_ui_state();
  return state;
}

ScriptState& script_state(lua_State* L) {
  ScriptState* state = *static_cast<ScriptState**>(lua_getextraspace(L));
  QUARLO_CHECK(state != nullptr, "a Lua state without a ScriptState");
  return *state;
}

StateHandle script_state_handle(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kStateKey);
  auto* handle = static_cast<StateHandle*>(lua_touserdata(L, -1));
  StateHandle out = handle ? *handle : nullptr;
  lua_pop(L, 1);
  return out;
}

void attach_script_state(lua_State* L, const StateHandle& state) {
  void* block = lua_newuserdatauv(L, sizeof(StateHandle), 0);
  new (block) StateHandle(state);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, handle_gc);
  lua_setfield(L, -2, "__gc");
  protect_metatable(L, -1);
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
  *static_cast<ScriptState**>(lua_getextraspace(L)) = state.get();
}

}  // namespace quarlo::script
