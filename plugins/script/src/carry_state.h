// carry_state.h: the copy of the old version's Game.state into the new version's Lua state on a reload.
#pragma once

#include <string_view>

#include "errors.h"
#include "quarlo/core/result.h"

namespace quarlo::script {

class ScriptRuntime;

// Copies old Game.state into the new runtime's Game table: plain data, quarlo.class instances (given the
// new version's class of the same name) and Texture and Sound handles. True when a state was carried,
// false when either side has no Game table or the old state is nil. A value that cannot cross is one
// error naming its place, with `entry_name` as its file; the new Game.state is then left as it was.
// Each table is copied once, so shared subtables stay shared; a cycle ends at the depth limit.
[[nodiscard]] Result<bool, ScriptError> carry_game_state(ScriptRuntime& old_rt, ScriptRuntime& new_rt,
                                                         std::string_view entry_name);

// Tables nested deeper than this cannot cross (a cycle reaches it).
inline constexpr int kMaxCarryDepth = 64;

}  // namespace quarlo::script
