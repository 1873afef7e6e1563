// engine_slots.h: what the player stores in the engine's per-thread slots before the host starts: the
// script configuration, the hot-reload switch, a packed game's files and the network launch request.
#pragma once

#include <cstdint>

#include "quarlo/game/game_source.h"
#include "quarlo/game/project.h"
#include "quarlo/player/run_net.h"
#include "quarlo/script/config.h"

namespace quarlo::player {

// The script runtime's configuration: the game's root and entry, the [window] keys it reads, the seed,
// and the run's limits (0: none), past which stuck game code is stopped.
script::ScriptConfig script_config_for(const Project& project, uint64_t seed, double max_seconds = 0, uint64_t max_frames = 0);
void configure_script(const Project& project, uint64_t seed, double max_seconds = 0, uint64_t max_frames = 0);
// The player never reloads scripts while running.
void keep_hot_reload_off();
// The one folder from which the assets plugin serves a game directory's files.
void hand_game_dir(const DirectoryGameSource& source);
// One shared, read-only list of the image's entries for the script runtime and the assets plugin.
void hand_packed_game(const ImageGameSource& source);

}  // namespace quarlo::player
