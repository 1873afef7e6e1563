// frame.h: the frame bridge: opening the game's frame record around its callbacks, copying it into the
// host's shared record, and the views between window pixels and the game's world and UI units.
#pragma once

#include <array>

#include "quarlo/math/vector_math.h"
#include "quarlo/render/render_frame.h"
#include "quarlo/render/surface_slot.h"
#include "quarlo/render/view_transform.h"
#include "script_state.h"

namespace quarlo::script {

// The surface's size in pixels, which the views are made for. When it changed, every pointer that
// reported stands where its pixels now lie in the new views at once, though no pointer record came.
void set_surface_pixels(ScriptState& s, math::Vec2 surface);
// A running frame: dt, frame number and game time move; the draw lists are emptied.
void begin_frame(ScriptState& s, float dt, math::Vec2 surface);
// A paused frame: dt 0; frame number, game time, input and clock stay.
void begin_paused_frame(ScriptState& s, math::Vec2 surface);
// Drops everything drawn so far this frame.
void end_frame_draws(ScriptState& s);
// Copies the game's frame into the host's record: 3D part, camera, clear colour or letterbox
// backdrop, then the game's sprites clipped to the play rectangle.
void finish_frame(ScriptState& s, render::RenderFrame& shared);

// The surface size of the current frame, else the configured view size (headless, and during load).
math::Vec2 surface_size(const ScriptState& s);
render::ViewTransform world_view(const ScriptState& s);
render::ViewTransform ui_view(const ScriptState& s);
// Where the 3D view lies in the surface, device pixels: the play rectangle when the world view leaves
// bars, else the whole surface.
render::ClipRect view3d_rect(const ScriptState& s);
// A point in world view units mapped to UI view units.
math::Vec2 window_to_view(const ScriptState& s, math::Vec2 p);
// Left, top, right, bottom insets of the surface's safe area; all 0 without one.
std::array<float, 4> safe_area_insets(const render::SurfaceSlot& surface);

}  // namespace quarlo::script
