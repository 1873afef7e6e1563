// plugin_list.h: what the player hands the host: the app description with its plugin list, and the
// host's single-dash run arguments.
#pragma once

#include <string>
#include <vector>

#include "quarlo/core/app_desc.h"
#include "quarlo/game/project.h"
#include "quarlo/host/run_flags.h"
#include "quarlo/player/args.h"

namespace quarlo::player {

// Titled with the project's name, sized by its [window] table, kind Game, loop mode unset, with the
// plugins assets, audio, net, script and renderer in that order.
AppDesc player_plugin_list(const Project& project);

// The description with player_watch placed just before the last plugin, so the renderer stays last.
AppDesc insert_player_watch(AppDesc app);

// -headless, -max-frames=N, -max-seconds=S, -mute, -max-fps=N, -no-pause-unfocused, -fullscreen and
// -no-vsync, in that order, each only when it changes something.
std::vector<std::string> host_arguments(const PlayerConfig& config, const WindowSettings& window);

// The [window] settings the host runs with: the frame-rate cap, the pause without focus, fullscreen and
// vsync as the run's host arguments set them (host_arguments of `window` and whatever came after), the
// rest as `window` has them.
WindowSettings window_in_force(const WindowSettings& window, const host::RunFlags& flags);

}  // namespace quarlo::player
