// popover.cpp: popover placement (below the anchor, flipped above when it does not fit, shifted left at
// the right edge), its close rules, and the dropdown and context menu built on it. The panel fits its
// content from the second frame on: the content container's placed rect gives the next frame's height.
#include "quarlo/ui_components/overlays/popover.h"

#include <algorithm>

#include "quarlo/ui_components/shared/protocol.h"
#include "quarlo/ui_components/shared/widget_face.h"
#include "quarlo/ui_style/elevation.h"
#include "quarlo/ui_style/style_ctx.h"
#include "overlay_state.h"

namespace quarlo::ui {

bool popover_begin(StyleCtx& style, UiContext& ui, std::string_view key, bool& open, const PopoverOptions& o) {
  const uint64_t id = ui.make_id(key);
  uint64_t& word = overlay_state(ui, kind_state_id(ui, id, StateKind::Popover)).data.words[0];
  const bool was_open = word & 1;
  if (!open) {
    word = 0;
    return false;
  }
  word = 1;
  const Rect anchor = last_rect(style, ui);
  const float width = o.width > 0 ? o.width : 200;
  const float gap = o.gap == 0 ? 4 : o.gap;
  float height = 200;
  if (const auto placed = style.rect_of(id)) height = placed->height() + 12;

  float x = anchor.min.x + o.x_offset;
  float y = anchor.max.y + gap;
  const float above = anchor.min.y - gap - height;
  if (y + height > ui.screen.y && above > 0) y = above;
  if (x + width > ui.screen.x) x = std::max(ui.screen.x - width, 0.0f);
  const Rect panel{{x, y}, {x + width, y + height}};

  // A press on an overlay opened from the popover's content is no press outside it.
  const bool on_child = ui.covered_from(ui.overlay_rects.size() + 1, ui.pointer.pos);
  if (was_open && ui.pointer.pressed && !panel.contains(ui.pointer.pos) && !anchor.contains(ui.pointer.pos) && !on_child) {
    open = false;
    word = 0;
    return false;
  }
  // Escape closes the topmost overlay that takes keys, not one beneath it too.
  if (ui.key_pressed(kKeyEscape, false) && ui.keys_on_top(ui.overlay_rects.size())) {
    open = false;
    word = 0;
  }

  const Theme t = style.theme();
  ui.overlay_begin(panel);
  ui.claim_keys(OverlayKeys::Top);
  draw_surface(ui, panel, all_radii(t.radius(3)), t.surface_style(2));
  ui.push_layout(panel.shrink(6), t.space(2));
  StyleProps props;
  props.width = SizeSpec{width - 12, SizeKind::Px};
  style.begin(ui, key, StyleTokens{StyleToken::Column, StyleToken::Gap2}, props);
  return true;
}

void popover_end(StyleCtx& style, UiContext& ui) {
  style.end(ui);
  ui.pop_layout();
  ui.overlay_end();
}

bool dropdown_begin(StyleCtx& style, UiContext& ui, std::string_view key, std::string_view label, bool& open,
                    const BtnOptions& options) {
  BtnOptions face = options;
  face.icon = ScriptIcon::None;
  face.state = ForcedState::Auto;
  if (btn_widget(style, ui, label, face)) open = !open;
  return popover_begin(style, ui, key, open, PopoverOptions{});
}

bool context_menu_begin(StyleCtx& style, UiContext& ui, std::string_view key, bool& open) {
  if (ui.pointer.pressed && last_rect(style, ui).contains(ui.pointer.pos)) open = !open;
  return popover_begin(style, ui, key, open, PopoverOptions{});
}

}  // namespace quarlo::ui
