// Shadows and surfaces. A shadow layer is invisible with alpha 0, or with neither blur nor offset; the
// blend between two levels treats such a layer as the other one's geometry faded out.
#include "quarlo/ui_style/elevation.h"

#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/motion.h"

namespace quarlo::ui {

Elevation lerp_elevation(const Elevation& a, const Elevation& b, float t) {
  t = min_number(max_number(t, 0.0f), 1.0f);
  Elevation out;
  for (size_t i = 0; i < out.layers.size(); ++i) {
    ShadowLayer la = a.layers[i];
    ShadowLayer lb = b.layers[i];
    if (!la.visible()) la = {lb.y, lb.blur, with_alpha(la.color, 0)};
    if (!lb.visible()) lb = {la.y, la.blur, with_alpha(lb.color, 0)};
    out.layers[i] = {la.y + (lb.y - la.y) * t, la.blur + (lb.blur - la.blur) * t, lerp_color(la.color, lb.color, t)};
  }
  return out;
}

void draw_elevation(UiContext& ui, const Rect& rect, const Radii& radii, const Elevation& elevation) {
  for (const ShadowLayer& l : elevation.layers) {
    if (l.visible()) ui.draw_shadow(rect, l.color, radii, {0, l.y}, l.blur);
  }
}

void draw_surface(UiContext& ui, const Rect& rect, const Radii& radii, const SurfaceStyle& style) {
  draw_elevation(ui, rect, radii, style.elevation);
  DrawCmd cmd = rect_command(rect, style.fill, radii, style.border, style.border_width);
  if (style.sheen) {
    cmd.tag = DrawTag::RectLinear;
    cmd.rect.paint.linear = *style.sheen;
  }
  ui.push_command(cmd);
}

}  // namespace quarlo::ui
