// game_files.h: reading the game's files for the namespaces: from the packed image or the game
// directory, every name confined to the game.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/core/result.h"

namespace quarlo::script {

struct ScriptState;

// A whole regular file of at most 4 GiB, opened without blocking; the error is the operating system's
// text, "not a regular file", "larger than {} bytes", or "not valid UTF-8 text" for the text form.
[[nodiscard]] Result<std::vector<uint8_t>> read_bytes_file(const std::filesystem::path& path);
[[nodiscard]] Result<std::string> read_text_file(const std::filesystem::path& path);

// A game file by its path inside the game: the image entry of a packed game, else the file of the
// game directory, which the path must stay inside (no absolute path, nothing that canonicalises
// outside it). The error text names the path.
[[nodiscard]] Result<std::string> read_game_text(const ScriptState& state, std::string_view path);
[[nodiscard]] Result<std::vector<uint8_t>> read_game_bytes(const ScriptState& state, std::string_view path);

}  // namespace quarlo::script
