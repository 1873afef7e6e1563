// script_plugin.h: the script plugin's entry function.
#pragma once

#include <cstdint>
#include <string_view>

#include "quarlo/game/game_image.h"
#include "quarlo/handover/handover_slots.h"

namespace quarlo {
struct PluginApi;
}

namespace quarlo::script {

// Fills the script plugin's descriptor: name "script", PerFrame update policy. Fourth in the player's
// plugin list (after assets, audio and net).
void script_plugin_desc(PluginApi& api);

// How far the latest run's game has come to its end: running (or loading), inside Game.unload, or
// past it with its Lua state closing or closed. Any thread: the watchdog's handler says which.
enum class GameEnd : uint8_t { Running, Unloading, Closing };
GameEnd game_end_stage();
// "without Game.unload", "inside Game.unload" or "after Game.unload (a finalizer did not return as the
// game closed)": where a process that ends now leaves the game.
std::string_view game_end_words();

// The slots the player fills (game image, hot-reload switch, configuration) are in
// quarlo/handover/handover_slots.h.

}  // namespace quarlo::script
