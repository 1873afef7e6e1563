// clip.h: the Clip userdata of quarlo.synth: synth.new, the Clip methods' registration, and the readers
// the analysis functions use to find a clip among their arguments.
#pragma once

#include <lua.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "binding.h"
#include "ns/synth/recipe.h"

namespace quarlo::script {

// The running method's own clip (stack position 1); "the clip was collected" once __gc ran.
ArgResult<Clip*> self_clip(const CallArgs& args);
// The clip inside the value at `index`; nullptr for any other value.
Clip* value_clip(lua_State* L, int index);
// Argument n as a Clip; another value is the type error naming Clip.
ArgResult<Clip*> arg_clip(const CallArgs& args, int n, std::string_view name);
// Pushes a new Clip userdata owning `clip`.
void push_clip(lua_State* L, Clip clip);

// The audio plugin keeps no sound past kMaxSoundBytes decoded: for `frames` of `channels` at `rate` that
// would, the limit in words ("at most 174.76 s at 192000 Hz with 2 channels (a sound decodes to at most
// 256 MiB)"), so a clip that could never become a sound is refused before its samples are made.
std::optional<std::string> sound_size_refusal(double frames, double rate, uint16_t channels);

// The recording methods in their registration order, tone first (clip_ops.cpp).
std::span<const luaL_Reg> clip_recording_methods();

// Adds `new` to the quarlo.synth table at stack index `table`.
void register_synth_new(lua_State* L, int table);

}  // namespace quarlo::script
