// load.h: loading the configured game into a fresh state and runtime, and the plugin's start of it.
#pragma once

#include <memory>
#include <vector>

#include "errors.h"
#include "quarlo/core/result.h"
#include "quarlo/game/game_image.h"
#include "quarlo/script/config.h"
#include "runtime.h"
#include "script_state.h"

namespace quarlo::script {

struct ScriptPlugin;

struct LoadedGame {
  std::unique_ptr<ScriptRuntime> runtime;
  StateHandle state;
};

// Copies the configuration's scale settings into the state.
void apply_window_config(ScriptState& state, const ScriptConfig& config);

// A new state for the configured game: its directory, image, view, seed and window settings.
StateHandle new_game_state(const ScriptConfig& config, const SharedEntries& image);

// The entry compiled (or the image's chunk), a new state and runtime, Game.load, Game.fixed_step.
// Nothing of a failed load survives.
[[nodiscard]] Result<LoadedGame, std::vector<LoadError>> load_game(const ScriptConfig& config, const SharedEntries& image);

// Game.fixed_step (1/60 s without a Game table), read in a protected call; errors are the entry file's.
[[nodiscard]] Result<double, ScriptError> game_fixed_step(ScriptRuntime& rt);

// Loads the plugin's configured game and records the outcome in the log; never fails.
void start_game(ScriptPlugin& plugin);

}  // namespace quarlo::script
