// host_run.h: a game folder run by the host with the player's plugin list and host run arguments
// passed through unchanged (-screenshot=, -max-frames=, ...): the engine of quarlo-host-run.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarlo::player {

// The runner's own arguments taken out of the rest, which go to the host unchanged.
struct FolderRunArgs {
  std::optional<std::filesystem::path> play;  // -play=FILE: the play file driving the input
  bool reload = true;                         // -no-reload: no hot reload of edited modules
  std::vector<std::string> host_args;
};
FolderRunArgs split_folder_run_args(std::span<const std::string> args);

// Exit codes: 0 the run ended well, 1 it did not (the game could not be read or loaded, a runtime error
// happened), 2 a play file that does not exist.
int run_game_folder(const std::filesystem::path& game_dir, std::span<const std::string> args);

}  // namespace quarlo::player
