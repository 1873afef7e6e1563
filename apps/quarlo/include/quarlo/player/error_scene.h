// error_scene.h: the small generated game that tells the user why their game could not start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/game/project.h"
#include "quarlo/player/args.h"
#include "quarlo/player/run_context.h"

namespace quarlo::player {

// Logs the message, says where the log is, and shows the scene: headless not at all; after a host run
// in a child process (this program with --error-scene); before one in this process. Always 1.
int show_error_scene(std::string_view message, const RunContext& ctx, const PlayerConfig& config, bool after_run);

// The child's arguments: --error-scene and the run's --headless, --mute, --max-frames and --max-seconds,
// so the scene keeps the run's limits. With a time limit the player waits for the child that long (and
// a grace for its start), then ends it.
std::vector<std::string> error_scene_child_args(const PlayerConfig& config);

// Runs the scene written in the data folder's "error-scene" folder on the engine, muted. Always 1.
int run_error_scene_in_process(const RunContext& ctx, const PlayerConfig& config);

// Writes <folder>/main.lua, creating the folder.
[[nodiscard]] Result<void> write_error_scene(const std::filesystem::path& folder, std::string_view name,
                                             std::string_view message,
                                             const std::optional<std::filesystem::path>& log_file);

// The scene's lines: title, message, where the log is, how to quit.
std::vector<std::string> error_scene_lines(std::string_view name, std::string_view message,
                                           const std::optional<std::filesystem::path>& log_file);
std::string error_scene_main_lua(std::string_view name, std::string_view message,
                                 const std::optional<std::filesystem::path>& log_file);

// The scene's project text: its name, main.lua as the entry, a 960 x 540 window.
std::string error_scene_project_text(std::string_view name);
// The scene's project, read from memory with `folder` as its root (which must hold main.lua).
[[nodiscard]] Result<Project> load_error_scene(const std::filesystem::path& folder, std::string_view name);

// Pieces of at most 96 characters; an empty line is one empty piece.
std::vector<std::string> wrap_line(std::string_view line);

// The text as a Lua string literal: \n, \", \\ and \ddd for other control characters.
std::string lua_quote(std::string_view text);

}  // namespace quarlo::player
