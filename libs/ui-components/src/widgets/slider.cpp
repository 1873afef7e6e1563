// slider.cpp: the slider: pointer first, then Left and Right, every value snapped to the step.
#include "quarlo/ui_components/widgets/slider.h"

#include <algorithm>
#include <cmath>

#include "quarlo/ui_components/shared/widget_face.h"
#include "quarlo/ui_style/elevation.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

SliderRange slider_range(const SliderOptions& o) {
  const float max1 = (o.max > o.min || o.max != 0) ? o.max : 100;  // a NaN max is "not 0"
  const float step = o.step > 0 ? o.step : 1;
  return {o.min, std::fmax(max1, o.min), step};  // fmax takes the number when one side is NaN
}

float snap_to_step(float v, float min, float max, float step) {
  const float s = min + std::round((v - min) / step) * step;
  return std::min(std::max(s, min), max);
}

bool slider_widget(StyleCtx& style, UiContext& ui, std::string_view key, float& value, const SliderOptions& o) {
  const Theme t = style.theme();
  const SliderRange r = slider_range(o);
  const Rect rect = ui.allocate_rect({o.width, 44});
  ui.set_last_rect(rect);
  const float lo = rect.min.x + 10;
  const float hi = rect.max.x - 10;
  const uint64_t id = ui.make_id(key);
  const float entry = value;

  const WidgetInput in = interaction_step(ui, id, rect, o.disabled, o.state);
  if (!std::isnan(r.min)) {
    if ((in.interaction.pressed || in.interaction.held) && hi > lo) {
      const float f = std::clamp((ui.pointer.pos.x - lo) / (hi - lo), 0.0f, 1.0f);
      value = snap_to_step(r.min + f * (r.max - r.min), r.min, r.max, r.step);
    }
    if (in.interaction.focused) {
      if (ui.key_pressed(kKeyLeft, true)) value = snap_to_step(value - r.step, r.min, r.max, r.step);
      if (ui.key_pressed(kKeyRight, true)) value = snap_to_step(value + r.step, r.min, r.max, r.step);
    }
  }
  const WidgetMotion mo =
      widget_motion(ui, t, id, in.hovered, in.active, in.focused, widget_inert(o.disabled, o.state));
  const float op = o.disabled ? 0.4f : 1.0f;

  const float cy = (rect.min.y + rect.max.y) / 2;
  const float f = r.max > r.min ? std::clamp((value - r.min) / (r.max - r.min), 0.0f, 1.0f) : 0.0f;
  const float tx = lo + f * (hi - lo);
  ui.fill_rect(Rect{{rect.min.x, cy - 3}, {rect.max.x, cy + 3}}, color_fade(t.track, op), 3);
  ui.fill_rect(Rect{{rect.min.x, cy - 3}, {tx, cy + 3}}, color_fade(t.primary, op), 3);
  const Rect thumb{{tx - 10, cy - 10}, {tx + 10, cy + 10}};
  draw_focus_ring(ui, t, thumb, 10, mo.focus);
  draw_elevation(ui, thumb, all_radii(10), t.elevation(2));
  ui.fill_rect(thumb, color_fade(t.base_content, op), 10);
  return !(value == entry);
}

}  // namespace quarlo::ui
