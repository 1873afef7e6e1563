// overlays.h: the overlay group of quarlo.ui (modal, popover, tooltip, dropdown, context menu) and the
// option text a dropdown matches its options by.
#pragma once

#include <string>

struct lua_State;

namespace quarlo::script {

// The text of the Lua value at `index`: "true"/"false", an integer's digits, a float's shortest
// decimal (2.0 gives "2"), a string itself (bad UTF-8 replaced); anything else the empty string.
std::string option_text(lua_State* L, int index);

// Adds modal, popover, tooltip, dropdown and context_menu to the quarlo.ui table at `table_index`.
void register_ui_overlays(lua_State* L, int table_index);

}  // namespace quarlo::script
