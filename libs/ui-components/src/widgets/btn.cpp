// btn.cpp: the push button: sizes, variants, bevel lip, press shrink.
#include "quarlo/ui_components/widgets/btn.h"

#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/shared/button_label.h"
#include "quarlo/ui_components/shared/widget_face.h"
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

}  // namespace

bool btn_widget(StyleCtx& style, UiContext& ui, std::string_view label, const BtnOptions& o) {
  const Theme t = style.theme();
  const BtnMetrics& m = kMetrics[static_cast<uint8_t>(o.size) & 3];
  const uint32_t font = m.label_font ? t.label_font : t.body_font;
  const float ls = t.type_size(m.label_size);
  const Vec2 lm = measure_button_label(ui, t, font, label, ls);
  const float ic = o.icon != ScriptIcon::None ? m.icon_size + 6 : 0;
  // A wide button fills its row or column; any button is narrower than its label where its layout has
  // no more room, and its label then ends in an ellipsis.
  const float hug = ic + lm.x + 2 * m.inset;
  const Rect at = o.wide ? ui.allocate_fill_rect(hug, m.height) : ui.allocate_text_rect({hug, m.height});
  const WidgetStep w = widget_step_at(ui, t, o.id.empty() ? label : o.id, at, o.disabled, o.state);
  const Rect& rect = w.rect;
  const float r = t.radius(2);

  const bool flat = o.variant == Variant::Ghost || o.variant == Variant::Outline;
  const float depth = flat || o.disabled ? 0 : t.bevel_depth;
  const Rect face = moved_down(scale_rect(rect, press_scale(t, w.motion.press)), depth * w.motion.press);
  draw_focus_ring(ui, t, face, r, w.motion.focus);
  if (depth > 0)
    ui.fill_rect(moved_down(rect, depth), o.variant == Variant::Primary ? t.bevel_primary : t.bevel_base, r);
  const Color content = draw_variant_face(ui, t, face, r, o.variant, o.disabled, w.motion, true);

  const FittedLabel fitted = fit_button_label(ui, t, font, label, ls, rect.width() - 2 * m.inset - ic);
  const float cx = (face.min.x + face.max.x) / 2;
  const float cy = (face.min.y + face.max.y) / 2;
  const float x = cx - (ic + fitted.width) / 2;
  if (o.icon != ScriptIcon::None) draw_icon(ui, script_icon(o.icon), content, x + m.icon_size / 2, cy, m.icon_size);
  draw_fitted_label(ui, t, {x + ic, cy - lm.y / 2}, fitted, content, ls, font);
  return w.input.activated;
}

}  // namespace quarlo::ui
