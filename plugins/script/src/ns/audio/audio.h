// audio.h: the quarlo.audio namespace (plays, loops, loop channels, volumes and 3D plays) and the
// waiting loops started by the audio plugin's answers.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "binding.h"
#include "listener.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

void register_audio_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// Starts, in channel order, every waiting loop whose sound has been answered: a ready sound queues its
// audio.play_looping, a failed one drops the request. Run after every audio.sound_ready.
void publish_waiting_loop(ScriptState& state);

// Readers shared by play and play3d (the options table is argument n).
// max(v, 0), NaN giving 0.
double non_negative(double v);
// Field `lowpass` (default 0): finite and >= 0.
ArgResult<float> read_lowpass_field(const CallArgs& args, int n, int table);
// The value of field `pitch`: above 0.
ArgResult<float> check_pitch(const CallArgs& args, int n, double pitch);
void queue_play_sound(ScriptState& state, const PlaySound& record);

// 3D plays (audio3d.cpp).
// Pan (-1..1) and gain (>= 0) of a source at (x, y, z) heard from `listener`; none: centred at volume.
std::pair<double, double> play3d_pan_gain(const std::optional<Listener>& listener, double x, double y, double z,
                                          double range, double volume);
// Adds play3d to the quarlo.audio table at the top of the stack.
void register_play3d(lua_State* L, int table);

}  // namespace quarlo::script
