// reload.h: hot reload of a game directory: the per-thread switch, the watcher the plugin keeps, and the
// reload itself, which builds the edited game beside the running one and switches over only when it loaded.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "errors.h"
#include "quarlo/core/result.h"
#include "quarlo/script/config.h"
#include "reload_watcher.h"
#include "runtime.h"
#include "script_state.h"

namespace quarlo::script {

class SessionCell;
using NetSessionHandle = std::shared_ptr<SessionCell>;

struct ScriptPlugin;

// The watcher for a directory game: enabled only when this thread's switch is on (logged), else disabled.
ReloadWatcher start_reload_watcher(const ScriptConfig& config);
// One frame's poll: a reload when the watcher saw the files change.
void poll_hot_reload(ScriptPlugin& plugin, float dt);
// One reload attempt. Without a running game the game is started afresh; any failure before the
// switch leaves the old version running, with the failure in the log.
void hot_reload(ScriptPlugin& plugin);

// The edited game, built but not switched to: its entry chunk ran, Game.load has not. Its network session
// takes the old one's tick (`old_session`: none when the old version has no quarlo.net).
struct NewVersion {
  std::unique_ptr<ScriptRuntime> runtime;
  StateHandle state;
};
[[nodiscard]] Result<NewVersion, ScriptError> reload_new_version(const StateHandle& old_state,
                                                                 const NetSessionHandle& old_session,
                                                                 const ScriptConfig& config, std::string_view lua_text);
// A new state for the configured game carrying what must survive a reload: the game directory, the
// devices and pointers, the frame count and time, the seed, the view and scales, focus and title, the
// background and the asset table (so handles kept in Game.state stay valid).
StateHandle reload_state(const ScriptState& old_state, const ScriptConfig& config);
// The old version's queued engine messages and script events go first in the new state's queues.
void carry_message_queue(ScriptState& old_state, ScriptState& new_state);
// Logs each error and "[script] reload failed; the previous version keeps running"; keeps the first as
// the last error. Not counted as a runtime error.
void report_reload_failure(ScriptPlugin& plugin, const std::vector<LoadError>& errors);

}  // namespace quarlo::script
