// tab.cpp: the tab and its close button. The close button pairs its press and release through the
// context's `active` id without being an element of its own, so it clears that id on the release
// itself: left set, it would keep every other element from taking the pointer. A tab given less width
// than its label wants cuts the label, keeping its icon and close button.
#include "quarlo/ui_components/widgets/tab.h"

#include <algorithm>

#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/shared/button_label.h"
#include "quarlo/ui_components/shared/widget_face.h"
#include "quarlo/ui_style/motion.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

TabResult tab_widget(StyleCtx& style, UiContext& ui, std::string_view label, const TabOptions& o) {
  const Theme t = style.theme();
  const float h = o.height > 0 ? o.height : 32;
  const float ls = t.type_size(2);
  const Vec2 lm = ui.text_measure->measure(t.body_font, label, ls);
  const bool icon = o.icon != ScriptIcon::None;
  const float extra = 24 + (icon ? 0.45f * h + 8 : 0) + (o.closable ? 0.6f * h + 6 : 0);
  const Rect at = ui.allocate_text_rect({extra + lm.x, h});
  const WidgetStep w = widget_step_at(ui, t, o.id.empty() ? label : o.id, at, o.disabled, ForcedState::Auto);
  const WidgetMotion& mo = w.motion;
  const Rect& rect = w.rect;
  const float md = t.radius(2);
  TabResult out{w.input.activated, false};

  draw_focus_ring(ui, t, rect, md, mo.focus);
  const Color bg = o.selected   ? with_alpha(t.primary, 40)
                   : o.disabled ? color_fade(t.surface_2, 0.4f)
                                : lerp_color(t.surface_2, t.surface_3, std::max(mo.hover, mo.press));
  ui.fill_rect(rect, bg, md);
  const Color content = o.disabled ? color_fade(t.base_content, 0.4f) : o.selected ? t.primary : t.base_content;

  float x = rect.min.x + 12;
  if (icon) {
    const float s = 0.45f * h;
    draw_icon(ui, script_icon(o.icon), content, x + s / 2, rect.min.y + h / 2, s);
    x += s + 8;
  }
  x += draw_text_within(ui, {x, rect.min.y + (h - lm.y) / 2}, label, rect.width() - extra, content, ls, t.body_font);

  if (o.closable && !o.disabled) {
    const float s2 = 0.5f * h;
    const Rect close{{x + 6, rect.min.y + (h - s2) / 2}, {x + 6 + s2, rect.min.y + (h + s2) / 2}};
    ui.push_id(w.id);
    const uint64_t close_id = ui.make_id_u64(1);
    ui.pop_id();
    const bool over = close.contains(ui.pointer.pos);
    const bool down = over && ui.pointer.pressed;
    const bool up = over && ui.pointer.released && ui.active == close_id;
    if (ui.active == close_id && ui.pointer.released) ui.active = 0;
    if (down) ui.active = close_id;
    if (up) out = TabResult{false, true};
    if (over) ui.fill_rect(close, with_alpha(t.base_content, 25), 0.3f * s2);
    draw_icon(ui, script_icon(ScriptIcon::X), content, (close.min.x + close.max.x) / 2,
              (close.min.y + close.max.y) / 2, 0.75f * s2);
  }
  return out;
}

}  // namespace quarlo::ui
