// config.h: what the player hands the script plugin: the game and its [window] settings, through a
// slot of the main thread, with the QUARLO_SCRIPT_DIR / QUARLO_SCRIPT_ENTRY fallback.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quarlo/game/project.h"
#include "quarlo/handover/handover_slots.h"

namespace quarlo::script {

struct ScriptConfig {
  std::filesystem::path game_dir;    // root of module resolution and game files (required)
  std::string entry = "main.tl";     // relative to game_dir, or the packed image's entry
  uint64_t seed = 1;                 // run seed of the game's random numbers
  WindowSettings window;             // quarlo.toml's [window] as read; defaults without a project
  double max_seconds = 0;            // the run's time limit, seconds; 0 none (stuck game code is stopped past it)
  uint64_t max_frames = 0;           // the run's frame limit; 0 none

  explicit ScriptConfig(std::filesystem::path dir) : game_dir(std::move(dir)) {}
};

// configure and take_configuration, the slot of this record, are in quarlo/handover/handover_slots.h.
// QUARLO_SCRIPT_DIR (unset or empty: none) and QUARLO_SCRIPT_ENTRY (unset or empty: "main.tl").
std::optional<ScriptConfig> script_config_from_env();

}  // namespace quarlo::script
