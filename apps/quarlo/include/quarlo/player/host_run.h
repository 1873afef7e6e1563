// host_run.h: a game folder run by the host with the player's plugin list and host run arguments
// passed through unchanged (-screenshot=, -max-frames=, ...): the engine of quarlo-host-run.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace quarlo::player {

// Exit codes: 0 the run ended well, 1 it did not (or the game could not be read or loaded).
int run_game_folder(const std::filesystem::path& game_dir, std::span<const std::string> host_args);

}  // namespace quarlo::player
