// log_file.h: the per-user data folder of a game, its folder name, and the player.log the logger writes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quarlo/core/result.h"

namespace quarlo::player {

// The operating system this program was built for, as user_data_dir reads it.
extern const std::string_view os_name;

// A game's name made safe as a folder name on every desktop file system: composed (NFC), characters
// of the Unicode Alphabetic property, numbers and " -_.'()+&" kept, spaces collapsed, at most 64
// characters and 255 bytes, no leading or trailing space or full stop, reserved device names followed
// by "_", and "Game" when nothing is left.
std::string game_folder_name(std::string_view name);

// <base>/<folder> with the base folder of `os` ("windows": APPDATA; "macos": HOME/Library/Application
// Support; others: an absolute XDG_DATA_HOME, else HOME/.local/share); none when that is unset.
std::optional<std::filesystem::path> user_data_dir(std::string_view os, std::string_view folder);

// Makes a game's data folder with its missing parents (the saves' folder is made inside it later); the
// message names the folder and the system's reason.
[[nodiscard]] Result<void> make_data_folder(const std::filesystem::path& folder);

// Opens the log file, creating its folder (make_data_folder). Appending keeps what is there; otherwise an existing file
// becomes player.previous.log first and a new empty file is made. The file is closed on exec.
[[nodiscard]] Result<std::FILE*> open_log_file(const std::filesystem::path& path, bool append);

// Installs the process's logger: the QUARLO_LOG filter, the log file (when it opened) beside standard
// error, and the load watch on every record that passes and on every error record whatever the filter
// hides. Without QUARLO_LOG, standard error gets only the warnings, the errors and the game's own lines
// while the file takes every line (every line, when the file did not open); with it, both get every
// line that passes. The message is why the file did not open.
[[nodiscard]] Result<void> start_logger(const std::filesystem::path& path, bool append);

// Without QUARLO_LOG, standard error gets only the warnings, the errors and the game's own lines (print
// and quarlo.log); with it, every line that passes.
void keep_brief_stderr();

// A path's bytes read as UTF-8, each ill-formed sequence shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace quarlo::player
