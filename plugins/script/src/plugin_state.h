// plugin_state.h: the script plugin's state for the whole run, and the reporter every runtime error
// of the game goes through.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "error_overlay.h"
#include "errors.h"
#include "fonts/font_state.h"
#include "play_driver.h"
#include "quarlo/game/game_image.h"
#include "quarlo/script/config.h"
#include "quarlo/script/test_runner.h"
#include "reload.h"
#include "runtime.h"
#include "script_state.h"

namespace quarlo::script {

// At most this many distinct error texts are remembered (and logged); errors past it are still counted.
inline constexpr size_t kMaxLoggedErrorTexts = 1024;

// Invariant: `running` exactly when `runtime` and `state` hold a loaded game (set together by
// start_game); neither is cleared during the run. Main thread only.
struct ScriptPlugin {
  std::string last_error;                  // the last reported error's text (or a failed start's first)
  ReloadWatcher watcher;                   // disabled unless hot reload is allowed
  std::optional<ScriptConfig> config;      // taken at init
  std::shared_ptr<TestRunner> test_runner; // test mode: taken at init; shared with the test driver
  std::unique_ptr<ScriptRuntime> runtime;  // the loaded game's Lua runtime
  StateHandle state;                       // the loaded game's state
  SharedEntries image;                     // a packed game's entries; null for a directory
  std::set<std::string> logged_errors;     // error texts already logged, at most kMaxLoggedErrorTexts
  bool logged_errors_full = false;         // the cap was reached (said once in the log)
  std::set<std::string> subscribed_kinds;  // script event kinds subscribed on the bus
  uint32_t error_count = 0;                // runtime errors reported during the run (wraps past 2^32-1)
  bool running = false;
  std::optional<bool> pre_update_mark;     // set by pre_update, cleared by update
  bool last_text_input_wanted = false;     // last value published on ui.text_input_wanted
  // The fonts: no faces until init; the same object for the whole run, given to every game state.
  FontHandle fonts = std::make_shared<FontState>(FontState::empty());
  std::optional<FirstError> first_error;   // the running version's first runtime error (the error overlay)
  std::optional<ReloadFailure> reload_failure;  // the last failed reload, until a reload succeeds (the overlay)
  std::optional<PlayDriver> play;          // the play file driving the input; loaded once, after the game
};

// Counts the error, logs its text the first time it is seen, keeps it as the last error (and the first
// of the running version, or counts it as one since that).
void report_script_error(ScriptPlugin& plugin, const ScriptError& e);
// The same for an error whose lines are in the log already (a play file that did not load).
void count_script_error(ScriptPlugin& plugin, std::string text);

}  // namespace quarlo::script
