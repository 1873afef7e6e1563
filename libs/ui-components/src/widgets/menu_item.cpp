// menu_item.cpp: the menu row. Focus makes the row solid, shows the Enter keycap at its end and fades
// the note out as the keycap fades in; themes with a marker point at the focused row from its left.
#include "quarlo/ui_components/widgets/menu_item.h"

#include <algorithm>

#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/shared/button_label.h"
#include "quarlo/ui_components/shared/widget_face.h"
#include "quarlo/ui_components/widgets/keycap.h"
#include "quarlo/ui_style/motion.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

namespace {

constexpr float kKeycap = 24;  // the Enter keycap at the row's end

float note_size(const Theme& t) { return t.type_size(1) - 1; }

// What the row's end holds: the note or the keycap, whichever is wider.
float trailing_width(UiContext& ui, const Theme& t, const MenuItemOptions& o) {
  const float note = o.note.empty() ? 0 : ui.text_measure->measure(t.body_font, o.note, note_size(t)).x;
  return std::max(note, kKeycap);
}

// What the row needs: its insets, the icon, the label, and its end a gap after the label.
float menu_item_width(UiContext& ui, const Theme& t, std::string_view label, const MenuItemOptions& o) {
  float w = 2 * t.space(4) + measure_button_label(ui, t, t.label_font, label, t.type_size(2)).x;
  if (o.icon != ScriptIcon::None) w += 20 + t.space(3);
  return w + t.space(4) + trailing_width(ui, t, o);
}

}  // namespace

bool menu_item_widget(StyleCtx& style, UiContext& ui, std::string_view label, const MenuItemOptions& o) {
  const Theme t = style.theme();
  const WidgetStep w = widget_step(ui, t, o.id.empty() ? label : o.id, {0, o.height > 0 ? o.height : 52}, o.disabled, o.state,
                                   menu_item_width(ui, t, label, o));
  const WidgetMotion& mo = w.motion;
  const float r = t.radius(2);
  const Rect face = scale_rect(w.rect, press_scale(t, mo.press));
  if (t.bevel_depth > 0 && mo.focus > 0)
    ui.fill_rect(moved_down(face, t.bevel_depth), color_fade(t.bevel_primary, mo.focus), r);
  draw_focus_ring(ui, t, face, r, mo.focus);

  Color f = lerp_color(t.menu_row_fill, t.hover_tint, mo.hover * (1 - mo.focus));
  f = lerp_color(f, t.focus_fill, mo.focus);
  f = lerp_color(f, t.focus_fill, mo.press);
  const Color b = lerp_color(t.menu_row_border, with_alpha(t.menu_row_border, 0), mo.focus);
  if (mo.focus > 0) ui.fill_rect(face, color_fade(t.base_100, mo.focus), r);
  if (alpha_of(f) > 0 || alpha_of(b) > 0)
    ui.draw_rect_stroke(face, f, all_radii(r), b, alpha_of(b) > 0 ? t.surface_border_width : 0);
  const float cy = (face.min.y + face.max.y) / 2;
  if (t.menu_focus_marker && mo.focus > 0)
    draw_icon(ui, script_icon(ScriptIcon::Play), color_fade(t.primary, mo.focus), face.min.x - t.space(2) - 10, cy,
              20);

  Color c = lerp_color(t.text_muted, t.base_content, std::max(mo.hover, mo.press));
  c = lerp_color(c, t.menu_row_focus_text, mo.focus);
  if (o.disabled) c = color_fade(t.text_muted, 0.4f);
  float x = face.min.x + t.space(4);
  if (o.icon != ScriptIcon::None) {
    draw_icon(ui, script_icon(o.icon), c, x + 10, cy, 20);
    x += 20 + t.space(3);
  }
  // The label comes first: the row's end (the note, the keycap) takes only the room the label leaves.
  // The note is cut to it, and left out where not even its first few characters fit; the keycap is
  // left out where it does not fit. Only a label wider than the whole row is cut.
  const float e = face.max.x - t.space(4);
  const float ls = t.type_size(2);
  const Vec2 lm = measure_button_label(ui, t, t.label_font, label, ls);
  const float room = e - x;
  const FittedLabel fitted = fit_button_label(ui, t, t.label_font, label, ls, room);
  draw_fitted_label(ui, t, {x, cy - lm.y / 2}, fitted, c, ls, t.label_font);
  const float end_room = room - fitted.width - t.space(4) + ui.fit_slack();

  if (mo.focus > 0 && end_room >= kKeycap)
    draw_keycap(ui, t, Rect{{e - kKeycap, cy - 12}, {e, cy + 12}}, KeyLabel::of_icon(ScriptIcon::Enter), mo.focus);
  if (!o.note.empty() && mo.focus < 1) {
    const float ns = note_size(t);
    auto note_width = [&](std::string_view piece) { return ui.text_measure->measure(t.body_font, piece, ns).x; };
    if (end_room >= lead_width(o.note, note_width)) {
      const FittedLabel note = fit_text(ui, t.body_font, o.note, ns, end_room);
      const float nh = ui.text_measure->measure(t.body_font, o.note, ns).y;
      draw_fitted_text(ui, {e - note.width, cy - nh / 2}, note, color_fade(t.text_muted, 1 - mo.focus), ns, t.body_font);
    }
  }
  return w.input.activated;
}

}  // namespace quarlo::ui
