// window.h: the quarlo.window namespace: the view size and scale policies, focus, and the display
// settings a game may change at run time (frame cap, fullscreen, vsync, UI factor, title).
#pragma once

#include <span>

#include "binding.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

void register_window_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// The display settings (fullscreen, vsync) the next window registration on this thread starts from;
// the load sets them once, before the namespaces are installed.
void set_display_settings(bool fullscreen, bool vsync);

// window_display.cpp: fullscreen, vsync, set_fullscreen, set_vsync; and the registration's read of
// the thread's pair into the state.
std::span<const ApiFunction> window_display_functions();
void take_display_settings(ScriptState& state);

}  // namespace quarlo::script
