// btn.cpp: the push button (sizes, variants, bevel lip, press shrink) and the switch.
#include "quarlo/ui_components/widgets/btn.h"

#include "quarlo/ui_components/shared/button_label.h"
#include "quarlo/ui_components/shared/motion.h"
#include "quarlo/ui_style/elevation.h"
#include "quarlo/ui_style/motion.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {
namespace {

struct BtnMetrics {
  float height;
  float inset;
  uint8_t label_size;  // type size index
  float icon_size;
  bool label_font;  // the theme's label font, else its body font
};

constexpr BtnMetrics kMetrics[] = {
    {28, 14, 2, 16, false},  // md
    {22, 10, 1, 12, false},  // sm
    {36, 18, 3, 20, false},  // lg
    {44, 24, 1, 16, true},   // xl
};

Rect moved_down(Rect r, float d) {
  r.min.y += d;
  r.max.y += d;
  return r;
}

Radii all(float r) { return Radii{r, r, r, r}; }

}  // namespace

bool btn_widget(StyleCtx& style, UiContext& ui, std::string_view label, const BtnOptions& o) {
  const Theme t = style.theme();
  const BtnMetrics& m = kMetrics[static_cast<uint8_t>(o.size) & 3];
  const uint32_t font = m.label_font ? t.label_font : t.body_font;
  const float ls = t.type_size(m.label_size);
  const Vec2 lm = measure_button_label(ui, t, font, label, ls);
  const float ic = o.icon != kNoIcon ? m.icon_size + 6 : 0;
  const float width = o.wide ? 0 : ic + lm.x + 2 * m.inset;
  const Rect rect = ui.allocate_rect({width, m.height});
  ui.set_last_rect(rect);
  const float r = t.radius(2);
  const uint64_t id = ui.make_id(label);

  const WidgetInput in = interaction_step(ui, id, rect, o.disabled, o.state);
  const WidgetMotion mo =
      widget_motion(ui, t, id, in.hovered, in.active, in.focused, widget_inert(o.disabled, o.state));

  const bool flat = o.variant == Variant::Ghost || o.variant == Variant::Outline;
  const float depth = flat || o.disabled ? 0 : t.bevel_depth;
  const Rect face = moved_down(scale_rect(rect, press_scale(t, mo.press)), depth * mo.press);
  draw_focus_ring(ui, t, face, r, mo.focus);
  auto [fill, content] = variant_colors(t, o.variant);
  if (depth > 0)
    ui.fill_rect(moved_down(rect, depth), o.variant == Variant::Primary ? t.bevel_primary : t.bevel_base, r);

  if (o.disabled) {
    ui.fill_rect(face, color_fade(fill, 0.4f), r);
    content = flat ? color_fade(t.base_content, 0.4f) : color_fade(content, 0.5f);
  } else if (o.variant == Variant::Ghost) {
    content = t.base_content;
    Color g = lerp_color(with_alpha(t.hover_tint, 0), t.hover_tint, mo.hover);
    g = lerp_color(g, t.press_tint, mo.press);
    if ((g >> 24) > 0) ui.fill_rect(face, g, r);
  } else if (o.variant == Variant::Outline) {
    Color g = lerp_color(with_alpha(fill, 0), t.hover_shade(fill), mo.hover);
    g = lerp_color(g, t.press_shade(fill), mo.press);
    ui.draw_rect_stroke(face, g, all(r), fill, t.outline_width);
    content = lerp_color(fill, content, std::max(mo.hover, mo.press));
  } else {
    const Elevation shadow =
        lerp_elevation(lerp_elevation(t.elevation(1), t.elevation(2), mo.hover), t.elevation(0), mo.press);
    draw_elevation(ui, face, all(r), shadow);
    Color g = lerp_color(fill, t.hover_shade(fill), mo.hover);
    g = lerp_color(g, t.press_shade(fill), mo.press);
    ui.fill_rect(face, g, r);
  }

  const float cx = (face.min.x + face.max.x) / 2;
  const float cy = (face.min.y + face.max.y) / 2;
  const float x = cx - (ic + lm.x) / 2;
  // SEAM: the icon (centred at (x + icon_size / 2, cy), size icon_size, colour content) is drawn by the
  // icon drawing module once it exists; its space is already kept.
  draw_button_label(ui, t, {x + ic, cy - lm.y / 2}, label, content, ls, font);
  return in.activated;
}

bool toggle_widget(StyleCtx& style, UiContext& ui, std::string_view label, bool& value, bool disabled) {
  const Theme t = style.theme();
  const float h = ui.style.row_height;
  const float g = ui.style.padding;
  const float lw = label.empty() ? 0 : ui.text_measure->measure(t.body_font, label, t.type_size(2)).x;
  const Rect rect = ui.allocate_rect({label.empty() ? 44 : 44 + g + lw, h});
  ui.set_last_rect(rect);
  const uint64_t id = ui.make_id(label);

  bool changed = false;
  if (!disabled) {
    const WidgetInput in = interaction_step(ui, id, rect, false);
    if (in.activated) {
      value = !value;
      changed = true;
    }
  }

  const float x0 = rect.min.x;
  const float y0 = rect.min.y;
  const Rect track{{x0, y0 + (h - 24) / 2}, {x0 + 44, y0 + (h + 24) / 2}};
  if (ui.focus == id) ui.fill_rect(track.shrink(-2), ui.style.focus_ring_color, 14);
  Color tc = value ? t.primary : t.base_300;
  if (disabled) tc = with_alpha(tc, 120);
  ui.fill_rect(track, tc, 12);
  const float kx = value ? track.max.x - 3 - 18 : track.min.x + 3;
  ui.fill_rect(Rect{{kx, track.min.y + 3}, {kx + 18, track.min.y + 21}}, value ? t.primary_content : t.base_100, 9);
  if (!label.empty())
    ui.draw_text({track.max.x + g, y0 + (h - ui.style.text_size) / 2}, label, ui.style.text_color,
                 ui.style.text_font, ui.style.text_size);
  return changed;
}

}  // namespace quarlo::ui
