// list_item.cpp: the row: a selected tint that hover never changes, focus and press blends, icon, and
// the label, cut to the row.
#include "quarlo/ui_components/widgets/list_item.h"

#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/shared/button_label.h"
#include "quarlo/ui_components/shared/widget_face.h"
#include "quarlo/ui_style/motion.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

bool list_item_widget(StyleCtx& style, UiContext& ui, std::string_view label, const ListItemOptions& o) {
  const Theme t = style.theme();
  const float h = o.height > 0 ? o.height : 28;
  const WidgetStep w = widget_step(ui, t, label, {0, h}, o.disabled, o.state);
  const WidgetMotion& mo = w.motion;
  const float r = t.radius(2);
  const Rect face = scale_rect(w.rect, press_scale(t, mo.press));
  draw_focus_ring(ui, t, face, r, mo.focus);

  Color fill = o.selected ? with_alpha(t.primary, 40) : with_alpha(t.hover_tint, 0);
  if (!o.selected) fill = lerp_color(fill, t.hover_tint, mo.hover * (1 - mo.focus));
  fill = lerp_color(fill, t.focus_fill, mo.focus);
  fill = lerp_color(fill, t.press_tint, mo.press);
  if (alpha_of(fill) > 0) ui.fill_rect(face, fill, r);

  const Color content = o.disabled ? color_fade(t.base_content, 0.4f) : t.base_content;
  float x = w.rect.min.x + 12;
  const float cy = w.rect.min.y + h / 2;
  if (o.icon != ScriptIcon::None) {
    const float s = 0.45f * h;
    draw_icon(ui, script_icon(o.icon), o.icon_colour != 0 ? o.icon_colour : content, x + s / 2, cy, s);
    x += s + 8;
  }
  const float size = t.type_size(2);
  const Vec2 lm = ui.text_measure->measure(t.body_font, label, size);
  draw_text_within(ui, {x, w.rect.min.y + (h - lm.y) / 2}, label, w.rect.max.x - 12 - x, content, size, t.body_font);
  return w.input.activated;
}

}  // namespace quarlo::ui
