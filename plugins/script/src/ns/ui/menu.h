// menu.h: the menu group of quarlo.ui: a menu column whose items form one navigable group, and its rows.
#pragma once

struct lua_State;

namespace quarlo::script {

// Adds menu and menu_item to the quarlo.ui table at `table_index`.
void register_ui_menu_items(lua_State* L, int table_index);

}  // namespace quarlo::script
