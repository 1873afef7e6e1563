// window_display.cpp: fullscreen and vsync as quarlo.window reports and changes them. A setter
// answers at once from the state and queues the request for the platform (app.fullscreen) or the host
// (app.vsync), the last one of a frame winning; in test mode only the state changes.
#include <lua.hpp>

#include "engine_queue.h"
#include "ns/window/window.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/app_messages.h"

namespace quarlo::script {
namespace {

// Written by set_display_settings (the load, before the namespaces), read by take_display_settings
// (the window namespace's registration). Main thread.
thread_local bool t_fullscreen = false;
thread_local bool t_vsync = true;

ArgResult<int> fullscreen(lua_State* L) {
  lua_pushboolean(L, script_state(L).window.fullscreen);
  return 1;
}

ArgResult<int> vsync(lua_State* L) {
  lua_pushboolean(L, script_state(L).window.vsync);
  return 1;
}

template <bool Fullscreen>
ArgResult<int> set_display(lua_State* L) {
  constexpr const char* short_name = Fullscreen ? "set_fullscreen" : "set_vsync";
  CallArgs args(L, Fullscreen ? "quarlo.window.set_fullscreen" : "quarlo.window.set_vsync");
  if (args.type(1) != LUA_TBOOLEAN) return err(arg_type_error(args, 1, "on", "boolean"));
  bool on = lua_toboolean(L, args.index(1));
  ScriptState& s = script_state(L);
  (Fullscreen ? s.window.fullscreen : s.window.vsync) = on;
  if (s.test) return 0;
  QLOG(Info, "script", "[{}] quarlo.window.{}({})", s.entry_name, short_name, on ? "true" : "false");
  queue_switch_request(s, Fullscreen ? kAppFullscreen : kAppVsync, on);
  return 0;
}

constexpr ApiFunction kDisplay[] = {
    {"fullscreen", lua_entry<fullscreen>},
    {"vsync", lua_entry<vsync>},
    {"set_fullscreen", lua_entry<set_display<true>>},
    {"set_vsync", lua_entry<set_display<false>>},
};

}  // namespace

void set_display_settings(bool fullscreen, bool vsync) {
  t_fullscreen = fullscreen;
  t_vsync = vsync;
}

void take_display_settings(ScriptState& state) {
  state.window.fullscreen = t_fullscreen;
  state.window.vsync = t_vsync;
}

std::span<const ApiFunction> window_display_functions() { return kDisplay; }

}  // namespace quarlo::script
