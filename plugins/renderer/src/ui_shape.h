// ui_shape.h: the UI shaders' shape functions on the CPU, arithmetic for arithmetic: corner radius,
// rounded-box distance, gradient colour and the shadow's erf and alpha. They give the value a pixel of
// a UI rectangle or shadow should have, so drawn pixels can be checked against them.
#pragma once

#include <array>

#include "quarlo/math/vector_math.h"
#include "ui_rects.h"

namespace quarlo::renderer {

// p relative to the rectangle's centre, y down; radii top-left, top-right, bottom-right, bottom-left.
float pick_corner_radius(math::Vec2 p, const Vec4& radii);
// Negative inside, positive outside, pixels.
float rounded_box_sdf(math::Vec2 p, math::Vec2 half_size, float r);
// The rational approximation of erf the shadow shader uses (largest error about 0.0005).
float erf_approx(float v);
// The straight-alpha gradient colour at `local` (pixels from the top-left) of an instance with a gradient.
Vec4 gradient_color(const UiQuadInstance& q, math::Vec2 local);
// The shadow's alpha (before the colour's alpha) at window position `f`.
float shadow_alpha(const UiShadowInstance& s, math::Vec2 f);

}  // namespace quarlo::renderer
