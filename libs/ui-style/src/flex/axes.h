// axes.h: reading sizes, margins, pads and size specs along one axis, and the per-node bounds clamp.
#pragma once

#include "quarlo/ui_style/flex_layout.h"

namespace quarlo::ui {

inline Axis cross_of(Axis a) { return a == Axis::X ? Axis::Y : Axis::X; }
inline Axis main_axis(const FlexStyle& s) { return s.direction == Direction::Row ? Axis::X : Axis::Y; }

inline float along(const Vec2& v, Axis a) { return a == Axis::X ? v.x : v.y; }
inline float& along(Vec2& v, Axis a) { return a == Axis::X ? v.x : v.y; }

inline float before(const Edges& e, Axis a) { return a == Axis::X ? e.left : e.top; }
inline float after(const Edges& e, Axis a) { return a == Axis::X ? e.right : e.bottom; }
inline float pad_along(const Edges& pad, Axis a) { return before(pad, a) + after(pad, a); }

inline const SizeSpec& spec_along(const FlexStyle& s, Axis a) { return a == Axis::X ? s.width : s.height; }

// The node's own bounds: at least `min_size`, at most `max_size` where that is above 0.
inline float clamp_along(const FlexStyle& s, float v, Axis a) {
  v = max_number(v, along(s.min_size, a));
  const float hi = along(s.max_size, a);
  return hi > 0 ? min_number(v, hi) : v;
}

}  // namespace quarlo::ui
