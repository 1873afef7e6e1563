#include "quarlo/render/view_transform.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "quarlo/core/app_desc.h"

namespace quarlo::render {
namespace {

// max(v, 0) with NaN giving 0.
float non_negative(float v) { return v > 0 ? v : 0.0f; }

int32_t saturate_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);  // truncates toward zero
}

}  // namespace

ViewTransform ViewTransform::compute(math::Vec2 window, math::Vec2 view, WorldScale policy, float dpi_factor) {
  ViewTransform t;
  if (policy == WorldScale::Expand) {
    float f = (dpi_factor > 0 && std::isfinite(dpi_factor)) ? dpi_factor : 1.0f;
    t.scale = f;
    t.offset = {0, 0};
    t.view_size = {non_negative(window.x) / f, non_negative(window.y) / f};
    return t;
  }
  math::Vec2 v = (view.x > 0 && view.y > 0) ? view : math::Vec2{static_cast<float>(kDefaultViewWidth), static_cast<float>(kDefaultViewHeight)};
  float s = std::fmin(window.x / v.x, window.y / v.y);  // fmin ignores a NaN operand
  if (policy == WorldScale::Integer && s >= 1) s = std::floor(s);
  float ox = (window.x - v.x * s) / 2, oy = (window.y - v.y * s) / 2;
  if (policy == WorldScale::Integer) {
    ox = std::floor(ox);
    oy = std::floor(oy);
  } else {
    ox = std::round(ox);
    oy = std::round(oy);
  }
  t.scale = s;
  t.offset = {ox, oy};
  t.view_size = v;
  return t;
}

ViewTransform ViewTransform::for_ui(const ViewTransform& world, math::Vec2 window, bool ui_fit, float ui_factor) {
  if (ui_fit) return world;
  return compute(window, {0, 0}, WorldScale::Expand, ui_factor);
}

math::Vec2 ViewTransform::to_logical(math::Vec2 p) const {
  if (!valid_scale()) return p;
  return {(p.x - offset.x) / scale, (p.y - offset.y) / scale};
}

RectF ViewTransform::play_rect() const {
  Corners c = play_corners();
  float x = std::round(c.min.x), y = std::round(c.min.y);
  return {x, y, non_negative(std::round(c.max.x) - x), non_negative(std::round(c.max.y) - y)};
}

bool ViewTransform::has_bars(math::Vec2 window) const {
  RectF r = play_rect();
  return r.x > 0 || r.y > 0 || std::round(window.x) > r.x + r.w || std::round(window.y) > r.y + r.h;
}

ClipRect ViewTransform::play_rect_pixels() const {
  RectF r = play_rect();
  ClipRect c{saturate_i32(r.x), saturate_i32(r.y), saturate_i32(r.w), saturate_i32(r.h)};
  if (c.width < 1) c.width = 1;
  if (c.height < 1) c.height = 1;
  return c;
}

}  // namespace quarlo::render
