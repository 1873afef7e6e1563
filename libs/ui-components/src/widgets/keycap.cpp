// keycap.cpp: keycaps (a bordered cap with a lip along its bottom edge) and key hints. Given less room
// than they want, a hint cuts its caption, down to its first few characters; caps keep their width
// (drawn narrower only where something forces it, they cut their text).
#include "quarlo/ui_components/widgets/keycap.h"

#include <algorithm>

#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/shared/button_label.h"
#include "quarlo/ui_components/shared/widget_face.h"
#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {
namespace {

constexpr float kCapHeight = 24;
constexpr float kCapText = 11;
constexpr float kCaptionSize = 13;

}  // namespace

float keycap_width(UiContext& ui, const Theme& t, const KeyLabel& label) {
  if (label.icon != ScriptIcon::None) return kCapHeight;
  const float w = ui.text_measure->measure(t.label_font, label.text, kCapText).x;
  return std::max(w + 2 * t.space(2), kCapHeight);
}

void draw_keycap(UiContext& ui, const Theme& t, const Rect& rect, const KeyLabel& label, float o) {
  if (!(o > 0)) return;
  const float b = t.border_width;
  ui.draw_rect_stroke(rect, color_fade(t.surface_2, o), all_radii(t.radius(1)), color_fade(t.border_strong, o), b);
  ui.fill_rect(Rect{{rect.min.x + b, rect.max.y - b - 2}, {rect.max.x - b, rect.max.y - b}}, color_fade(t.border, o),
               0);
  const Color content = color_fade(t.base_content, o);
  const float cx = (rect.min.x + rect.max.x) / 2;
  const float cy = (rect.min.y + rect.max.y) / 2;
  if (label.icon != ScriptIcon::None) {
    draw_icon(ui, script_icon(label.icon), content, cx, cy, 12);
    return;
  }
  const Vec2 m = ui.text_measure->measure(t.label_font, label.text, kCapText);
  const FittedLabel fitted = fit_text(ui, t.label_font, label.text, kCapText, rect.width() - 2 * t.space(1));
  draw_fitted_text(ui, {cx - fitted.width / 2, cy - m.y / 2}, fitted, content, kCapText, t.label_font);
}

Rect keycap_widget(StyleCtx& style, UiContext& ui, const KeyLabel& label) {
  const Theme t = style.theme();
  const float w = keycap_width(ui, t, label);
  const Rect r = ui.allocate_text_rect({w, kCapHeight}, w);
  ui.set_last_rect(r);
  draw_keycap(ui, t, r, label, 1);
  return r;
}

Rect key_hint_widget(StyleCtx& style, UiContext& ui, std::span<const KeyLabel> keys, std::string_view caption) {
  const Theme t = style.theme();
  const float gap = t.space(2);
  float keys_w = 0;
  for (const KeyLabel& k : keys) keys_w += keycap_width(ui, t, k);
  if (keys.size() > 1) keys_w += gap / 2 * float(keys.size() - 1);
  const Vec2 cm = caption.empty() ? Vec2{} : ui.text_measure->measure(t.body_font, caption, kCaptionSize);
  const float caption_w = caption.empty() ? 0 : gap + cm.x;
  const float least = keys_w + (caption.empty() ? 0 : gap + text_lead(ui, t.body_font, caption, kCaptionSize));
  const Rect r = ui.allocate_text_rect({keys_w + caption_w, kCapHeight}, least);
  ui.set_last_rect(r);
  float x = r.min.x;
  for (const KeyLabel& k : keys) {
    const float w = std::min(keycap_width(ui, t, k), r.max.x - x);
    if (!(w > 0)) break;
    draw_keycap(ui, t, Rect{{x, r.min.y}, {x + w, r.min.y + kCapHeight}}, k, 1);
    x += w + gap / 2;
  }
  const float room = r.max.x - (r.min.x + keys_w + gap);
  if (!caption.empty() && room > 0)
    draw_text_within(ui, {r.min.x + keys_w + gap, r.min.y + (kCapHeight - cm.y) / 2}, caption, room, t.text_faint,
                     kCaptionSize, t.body_font);
  return r;
}

}  // namespace quarlo::ui
