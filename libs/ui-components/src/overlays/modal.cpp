// modal.cpp: the modal. Its state keeps the focus it opened over (word 0) and, while open, twice the
// number of focus stops declared before it plus one (word 1): `modal_end` traps the focus among the
// stops declared after that count, or clears the focus when it has none. It holds the keys: nothing
// beneath it takes one while it is open, and Escape closes it only when no overlay above it takes keys.
#include "quarlo/ui_components/overlays/modal.h"

#include <algorithm>
#include <span>

#include "quarlo/core/check.h"
#include "quarlo/ui_components/shared/protocol.h"
#include "quarlo/ui_style/style_ctx.h"
#include "overlay_state.h"

namespace quarlo::ui {

bool modal_begin(StyleCtx& style, UiContext& ui, std::string_view key, bool& open, const ModalOptions& o) {
  const uint64_t id = ui.make_id(key);
  const uint64_t state_id = kind_state_id(ui, id, StateKind::Modal);
  WidgetState& st = overlay_state(ui, state_id);
  const bool was_open = st.data.words[1] & 1;
  if (!open) {
    if (was_open) ui.set_focus(st.data.words[0]);
    st.data.words[1] = 0;
    return false;
  }
  if (!was_open) st.data.words[0] = ui.focus;

  const Theme t = style.theme();
  const Rect screen{{0, 0}, ui.screen};
  ui.overlay_begin(screen);
  ui.claim_keys(OverlayKeys::Hold);
  ui.fill_rect(screen, t.scrim, 0);
  if (ui.key_pressed(kKeyEscape, false) && ui.keys_on_top(ui.open_overlays.back())) open = false;

  const float width = o.width > 0 ? o.width : 320;
  ui.push_id(id);
  float height = 120;
  if (const auto placed = style.rect_of(ui.make_id("modal-panel"))) height = placed->height();
  const float x = (ui.screen.x - width) / 2;
  const float y = (ui.screen.y - height) / 2;
  const Rect panel{{x, y}, {x + width, y + height}};
  // A press on an overlay opened from the modal's content (a dropdown's list reaching past the panel)
  // is inside the modal, not on its scrim.
  if (ui.pointer.pressed && !panel.contains(ui.pointer.pos) && !ui.pointer_covered(ui.pointer.pos)) open = false;

  ui.push_layout_entry(LayoutEntry{panel, nullptr, 0, 0, 0});
  using T = StyleToken;
  StyleProps props;
  props.width = SizeSpec{width, SizeKind::Px};
  style.begin(ui, "modal-panel", StyleTokens{T::Column, T::Gap2, T::Pad4, T::Radius3, T::Surface3}, props);
  if (!o.title.empty()) style.text(ui, o.title, StyleTokens{T::PadX4, T::FontLabel}, StyleProps{});
  ui.widget_state(state_id).data.words[1] = 2 * uint64_t(ui.focus_order.size()) + 1;
  return true;
}

void modal_end(StyleCtx& style, UiContext& ui) {
  QUARLO_CHECK(!ui.id_stack.empty(), "ui_components: modal_end without modal_begin");
  style.end(ui);
  ui.pop_layout();
  const uint64_t id = ui.id_stack.back();
  ui.pop_id();
  const uint64_t n = ui.widget_state(kind_state_id(ui, id, StateKind::Modal)).data.words[1] / 2;
  const size_t from = size_t(std::min<uint64_t>(n, ui.focus_order.size()));
  const auto stops = std::span(ui.focus_order).subspan(from);
  // Nothing beneath the modal keeps the focus: without a stop of its own, nothing has it. A stop drawn
  // above the modal (a hud declared after it) keeps it.
  const bool kept = std::find(stops.begin(), stops.end(), ui.focus) != stops.end() || ui.focus_above(ui.layer());
  if (!kept) ui.set_focus(stops.empty() ? 0 : stops[0]);
  ui.overlay_end();
}

}  // namespace quarlo::ui
