// config.h: what the player hands the script plugin: the game and its view settings, through a
// slot of the main thread, with the QUARLO_SCRIPT_DIR / QUARLO_SCRIPT_ENTRY fallback.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quarlo/render/options.h"

namespace quarlo::script {

struct ScriptConfig {
  std::filesystem::path game_dir;    // root of module resolution and game files (required)
  std::string entry = "main.tl";     // relative to game_dir, or the packed image's entry
  uint32_t width = 1280;             // configured view width, logical units
  uint32_t height = 720;             // configured view height
  uint64_t seed = 1;                 // run seed of the game's random numbers
  uint32_t max_fps = 0;              // frame cap; 0 none
  float ui_user_scale = 1.0f;        // user UI factor
  bool pause_when_unfocused = true;
  bool fullscreen = false;           // initial display setting
  bool vsync = true;                 // initial display setting
  render::UiScale ui_scale = render::UiScale::Auto;
  render::WorldScale world_scale = render::WorldScale::Fit;
  double max_seconds = 0;            // the run's time limit, seconds; 0 none (stuck game code is stopped past it)
  uint64_t max_frames = 0;           // the run's frame limit; 0 none

  explicit ScriptConfig(std::filesystem::path dir) : game_dir(std::move(dir)) {}
};

// Stores the record in the calling thread's slot, replacing an earlier one.
void configure(ScriptConfig config);
// A copy of the slot's record (the slot keeps it), else script_config_from_env().
std::optional<ScriptConfig> take_configuration();
// QUARLO_SCRIPT_DIR (unset or empty: none) and QUARLO_SCRIPT_ENTRY (unset or empty: "main.tl").
std::optional<ScriptConfig> script_config_from_env();

}  // namespace quarlo::script
