// card_btn.cpp: the card button: a raised surface that lifts on hover, an accent border when focused.
// Where its layout has less room than its width, it is narrower, and its title and sub line are cut.
#include "quarlo/ui_components/widgets/card_btn.h"

#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/shared/button_label.h"
#include "quarlo/ui_components/shared/widget_face.h"
#include "quarlo/ui_style/elevation.h"
#include "quarlo/ui_style/motion.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

bool card_btn_widget(StyleCtx& style, UiContext& ui, std::string_view title, const CardBtnOptions& o) {
  const Theme t = style.theme();
  const Rect at = ui.allocate_text_rect({o.width > 0 ? o.width : 160, 56});
  const WidgetStep w = widget_step_at(ui, t, o.id.empty() ? title : o.id, at, o.disabled, o.state);
  const WidgetMotion& mo = w.motion;
  const float r = t.radius(3);
  const Rect face = scale_rect(w.rect, press_scale(t, mo.press));
  draw_focus_ring(ui, t, face, r, mo.focus);

  Color fill, border;
  float opacity = 1;
  if (o.disabled) {
    fill = color_fade(t.surface_2, 0.4f);
    border = color_fade(t.border, 0.6f);
    opacity = 0.4f;
  } else {
    draw_elevation(ui, face, all_radii(r),
                   lerp_elevation(lerp_elevation(t.elevation(1), t.elevation(2), mo.hover), t.elevation(0), mo.press));
    fill = lerp_color(lerp_color(t.surface_2, t.surface_3, mo.hover), t.surface_2, mo.press);
    border = lerp_color(t.border_strong, t.focus_ring, mo.focus);
  }
  ui.draw_rect_stroke(face, fill, all_radii(r), border, t.border_width);

  const float ts = t.type_size(2);
  float x = w.rect.min.x + 14;
  const float y = o.sub.empty() ? w.rect.min.y + (56 - ts) / 2 : w.rect.min.y + 9;
  if (o.icon != ScriptIcon::None) {
    draw_icon(ui, script_icon(o.icon), color_fade(t.primary, opacity), x + 8, y + ts / 2, 16);
    x += 24;
  }
  const float room = w.rect.max.x - 14 - x;
  draw_text_within(ui, {x, y}, title, room, color_fade(t.base_content, opacity), ts, t.label_font);
  if (!o.sub.empty())
    draw_text_within(ui, {x, y + ts + 6}, o.sub, room, color_fade(t.text_muted, opacity), t.type_size(1), t.body_font);
  return w.input.activated;
}

}  // namespace quarlo::ui
