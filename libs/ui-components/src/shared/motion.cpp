// motion.cpp: widget animation values kept in widget state, the pressed shrink and progress pacing.
#include "quarlo/ui_components/shared/motion.h"

#include <algorithm>
#include <cmath>

#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/motion.h"

namespace quarlo::ui {

WidgetMotion widget_motion(UiContext& ui, const Theme& theme, uint64_t id, bool hovered, bool active,
                           bool focused, bool instant) {
  const float dt = ui.dt;
  float* slots = ui.widget_state(id).data.slots;
  const float targets[3] = {hovered ? 1.0f : 0.0f, active ? 1.0f : 0.0f, focused ? 1.0f : 0.0f};
  const float durations[3] = {theme.motion.hover, theme.motion.press, theme.motion.hover};
  bool moving = false;
  for (int i = 0; i < 3; ++i) {
    slots[i] = instant ? targets[i] : motion_step(slots[i], targets[i], dt, durations[i]);
    moving = moving || slots[i] != targets[i];
  }
  if (moving) ui.request_repaint();
  return {ease_out_cubic(slots[0]), ease_out_cubic(slots[1]), ease_out_cubic(slots[2])};
}

float open_motion(UiContext& ui, const Theme& theme, uint64_t id, bool open) {
  const float dt = ui.dt;
  float& slot = ui.widget_state(id).data.slots[3];
  const float target = open ? 1.0f : 0.0f;
  const float value = slot == 0 ? target : motion_step(slot - 1, target, dt, theme.motion.panel);
  slot = value + 1;
  if (value != target) ui.request_repaint();
  return ease_out_cubic(value);
}

float press_scale(const Theme& theme, float press) { return 1 - (1 - theme.pressed_scale) * press; }

Rect scale_rect(const Rect& rect, float factor) {
  const float cx = (rect.min.x + rect.max.x) / 2;
  const float cy = (rect.min.y + rect.max.y) / 2;
  const float hx = (rect.max.x - rect.min.x) / 2 * factor;
  const float hy = (rect.max.y - rect.min.y) / 2 * factor;
  return Rect{{cx - hx, cy - hy}, {cx + hx, cy + hy}};
}

std::optional<float> progress_next_move(float value, float rate, float width) {
  if (!std::isfinite(rate) || rate == 0 || std::isnan(width) || width <= 0) return std::nullopt;
  const float v = std::clamp(value, 0.0f, 1.0f);
  if ((rate > 0 && v >= 1) || (rate < 0 && v <= 0)) return std::nullopt;
  const float f = v * width;
  const float gap = rate > 0 ? std::floor(f + 0.001f) + 1 - f : f - (std::ceil(f - 0.001f) - 1);
  return gap / (std::fabs(rate) * width);
}

}  // namespace quarlo::ui
