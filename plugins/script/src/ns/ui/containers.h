// containers.h: the quarlo.ui containers: cards, sheets, huds, disclosures, banners and notifications.
#pragma once

struct lua_State;

namespace quarlo::script {

// Adds card, sheet, hud, disclosure, banner and notification to the quarlo.ui table at `table_index`.
void register_ui_containers(lua_State* L, int table_index);

}  // namespace quarlo::script
