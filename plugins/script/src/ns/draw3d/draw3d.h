// draw3d.h: the quarlo.draw3d namespace (the 3D part of the frame record: camera, lights, environment,
// the quality tier) and the readers and colour conversions its calls share.
#pragma once

#include <string>

#include "script_state.h"

struct lua_State;

namespace quarlo::script {

// Builds quarlo.draw3d with camera, world, light, environment, sprite, sprites, decal, decals, mesh,
// model and quality; the calls not built yet leave their places empty.
void register_draw3d_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// sRGB to linear and back in f32, each channel clamped into 0..1 first.
float srgb_to_linear(float c);
float linear_to_srgb(float c);

// The game's [window] quality, else the tier the renderer last reported, else "auto".
std::string quality_tier_name(const ScriptState& s);

}  // namespace quarlo::script
