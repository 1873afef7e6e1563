// toggle.cpp: the switch; the frame of the click already draws the flipped value. Narrower than its
// label wants, it cuts the label.
#include "quarlo/ui_components/widgets/toggle.h"

#include "quarlo/ui_components/shared/button_label.h"
#include "quarlo/ui_components/shared/protocol.h"
#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

bool toggle_widget(StyleCtx& style, UiContext& ui, std::string_view label, bool& value, bool disabled) {
  const Theme t = style.theme();
  const float h = ui.style.row_height;
  const float g = ui.style.padding;
  const float lw = label.empty() ? 0 : ui.text_measure->measure(t.body_font, label, t.type_size(2)).x;
  const Rect rect = label.empty() ? ui.allocate_rect({44, h})
                                  : ui.allocate_text_rect({44 + g + lw, h},
                                                          44 + g + text_lead(ui, t.body_font, label, t.type_size(2)));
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
    draw_text_within(ui, {track.max.x + g, y0 + (h - ui.style.text_size) / 2}, label, rect.max.x - track.max.x - g,
                     ui.style.text_color, ui.style.text_size, ui.style.text_font);
  return changed;
}

}  // namespace quarlo::ui
