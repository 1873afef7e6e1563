// color.h: the quarlo.color namespace and the colour forms every drawing call shares: the script's
// table, the 8-bit channel rule and the packed 0xRRGGBBAA integer.
#pragma once

#include <array>
#include <cstdint>

#include "quarlo/render/color.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

void register_color_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// Pushes a new table {r, g, b, a} made with room for exactly those four fields.
void color_to_table(lua_State* L, const std::array<double, 4>& c);
// Clamped to 0..1, times 255, rounded half away from zero; NaN 0.
uint8_t channel_to_u8(float x);
// The four channel bytes, red in the high byte.
uint32_t pack_color(const render::Rgba& c);

}  // namespace quarlo::script
