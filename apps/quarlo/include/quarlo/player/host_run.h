// host_run.h: a game folder run by the host with the player's plugin list and host run arguments
// passed through unchanged (-screenshot=, -max-frames=, ...): the engine of quarlo-host-run.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarlo/core/result.h"

namespace quarlo::player {

// The runner's own arguments taken out of the rest, which go to the host unchanged.
struct FolderRunArgs {
  std::optional<std::filesystem::path> play;  // -play=FILE: the play file driving the input
  bool reload = true;                         // -no-reload: no hot reload of edited modules
  std::vector<std::string> host_args;         // host run arguments, in the order given
};
// An argument that is neither the runner's nor a host run argument refuses the command line with
// "unknown argument {}", as the player's does.
Result<FolderRunArgs> split_folder_run_args(std::span<const std::string> args);

// The host runs with the folder's [window] settings, the arguments overriding them, and quarlo.window
// reports those in force. Exit codes: 0 the run ended well, 1 it did not (the game could not be read
// or loaded, a runtime error happened), 2 a play file that does not exist.
int run_game_folder(const std::filesystem::path& game_dir, const FolderRunArgs& run);

}  // namespace quarlo::player
