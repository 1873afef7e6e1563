// script_plugin.h: the script plugin's entry function.
#pragma once

#include "quarlo/game/game_image.h"
#include "quarlo/handover/handover_slots.h"

namespace quarlo {
struct PluginApi;
}

namespace quarlo::script {

// Fills the script plugin's descriptor: name "script", PerFrame update policy. Fourth in the player's
// plugin list (after assets, audio and net).
void script_plugin_desc(PluginApi& api);

// The slots the player fills (game image, hot-reload switch, configuration) are in
// quarlo/handover/handover_slots.h.

}  // namespace quarlo::script
