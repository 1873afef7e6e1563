// disclosure.cpp: the disclosure heading row (chevron and label), toggled by a click, and its body.
#include "quarlo/ui_components/containers/disclosure.h"

#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/shared/motion.h"
#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

bool disclosure_begin(StyleCtx& style, UiContext& ui, std::string_view label, bool& open) {
  const Theme t = style.theme();
  const uint64_t id = ui.make_id(label);
  const float turn = open_motion(ui, t, id, open);
  using T = StyleToken;
  style.begin(ui, label, StyleTokens{T::Row, T::AlignCenter, T::Gap2}, StyleProps{});
  const Rect chevron = ui.allocate_rect({16, 16});
  draw_icon_rotated(ui, script_icon(ScriptIcon::ChevronRight), t.base_content, (chevron.min.x + chevron.max.x) / 2,
                    (chevron.min.y + chevron.max.y) / 2, 16, turn * 1.5707964f);
  style.text(ui, label, StyleTokens{T::FontLabel}, StyleProps{});
  style.end(ui);
  const Rect heading = style.last_rect();
  ui.set_last_rect(heading);
  if (ui.interact(id, heading).clicked) open = !open;
  if (!open) return false;
  style.begin(ui, "disc-content", StyleTokens{T::Column, T::Gap2}, StyleProps{});
  return true;
}

void disclosure_end(StyleCtx& style, UiContext& ui) { style.end(ui); }

}  // namespace quarlo::ui
