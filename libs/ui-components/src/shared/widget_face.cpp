// widget_face.cpp: the shared widget steps and the variant face of buttons and icon buttons.
#include "quarlo/ui_components/shared/widget_face.h"

#include <algorithm>

#include "quarlo/ui_style/elevation.h"
#include "quarlo/ui_style/motion.h"

namespace quarlo::ui {

WidgetStep widget_step(UiContext& ui, const Theme& theme, std::string_view key, Vec2 size, bool disabled,
                       ForcedState state, float min_width, float least) {
  const Rect rect = size.x > 0 ? ui.allocate_rect(size) : ui.allocate_fill_rect(min_width, size.y, least);
  return widget_step_at(ui, theme, key, rect, disabled, state);
}

WidgetStep widget_step_at(UiContext& ui, const Theme& theme, std::string_view key, const Rect& rect, bool disabled,
                          ForcedState state) {
  WidgetStep w;
  w.rect = rect;
  ui.set_last_rect(w.rect);
  w.id = ui.make_id(key);
  w.input = interaction_step(ui, w.id, w.rect, disabled, state);
  w.motion = widget_motion(ui, theme, w.id, w.input.hovered, w.input.active, w.input.focused,
                           widget_inert(disabled, state));
  return w;
}

Color draw_variant_face(UiContext& ui, const Theme& t, const Rect& face, float r, Variant variant, bool disabled,
                        const WidgetMotion& mo, bool elevated) {
  const bool flat = variant == Variant::Ghost || variant == Variant::Outline;
  const auto [fill, content] = variant_colors(t, variant);
  if (disabled) {
    ui.fill_rect(face, color_fade(fill, 0.4f), r);
    return flat ? color_fade(t.base_content, 0.4f) : color_fade(content, 0.5f);
  }
  if (variant == Variant::Ghost) {
    Color g = lerp_color(with_alpha(t.hover_tint, 0), t.hover_tint, mo.hover);
    g = lerp_color(g, t.press_tint, mo.press);
    if (alpha_of(g) > 0) ui.fill_rect(face, g, r);
    return t.base_content;
  }
  if (variant == Variant::Outline) {
    Color g = lerp_color(with_alpha(fill, 0), t.hover_shade(fill), mo.hover);
    g = lerp_color(g, t.press_shade(fill), mo.press);
    ui.draw_rect_stroke(face, g, all_radii(r), fill, t.outline_width);
    return lerp_color(fill, content, std::max(mo.hover, mo.press));
  }
  if (elevated) {
    const Elevation shadow =
        lerp_elevation(lerp_elevation(t.elevation(1), t.elevation(2), mo.hover), t.elevation(0), mo.press);
    draw_elevation(ui, face, all_radii(r), shadow);
  }
  Color g = lerp_color(fill, t.hover_shade(fill), mo.hover);
  g = lerp_color(g, t.press_shade(fill), mo.press);
  ui.fill_rect(face, g, r);
  return content;
}

}  // namespace quarlo::ui
