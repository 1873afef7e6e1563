// draw.h: the quarlo.draw namespace (2D shapes, the two coordinate spaces, the background colour) and
// the pieces every 2D draw call of it shares: the view, the view pass and the tint packing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarlo/render/color.h"
#include "quarlo/render/view_transform.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

// Builds quarlo.draw: rect, circle, line, lines, sprite, sprites, text, measure, camera, screen,
// clear, in that order.
void register_draw_namespace(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// The view 2D drawing maps through: the world view when its scale is above 0.001, else the identity
// over the surface size.
render::ViewTransform current_view(const ScriptState& s);
// True while a quarlo.draw.camera is in force.
bool camera_active(const ScriptState& s);
// The transformed flag of a new command: 1 in screen space, 0 under a camera.
uint8_t screen_space_flag(const ScriptState& s);
// Maps the sprite commands at `first` and after through the draw camera and the view; commands under
// the frame camera itself stay in world units for the renderer to map.
void apply_view_to_new_draws(ScriptState& s, size_t first);
// Takes back what a failed batch appended: the sprite list to `sprites` commands, the draw records
// (test mode) to `drawn`.
void cut_back_draws(ScriptState& s, size_t sprites, size_t drawn);
// Screen text laid out in device pixels at (x, y) and `size` device pixels, on `layer`: text the
// engine itself draws over a frame (text.cpp).
void draw_device_text(ScriptState& s, std::string_view text, float x, float y, float size, bool bold,
                      const render::Rgba& color, int16_t layer);
// R, G, B, A bytes: each channel clamped to 0..1, times 255, rounded half away from zero; NaN 0.
render::Rgba8 pack_rgba8(const render::Rgba& c);

}  // namespace quarlo::script
