// Items without a style of their own: spacers, and the rects widgets ask ui-core for inside a flex
// container. A size left open grows along a row's main axis and stretches across a column.
#include "flex/declare.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

void StyleCtx::item(UiContext& ui, float length) {
  StyleState& s = *state_;
  StateHold hold(s);
  const std::optional<int32_t> parent = current_flex_node(s, ui);
  if (!parent) {
    ui.add_space(length);
    return;
  }
  FlexStyle style;
  const SizeSpec main = length > 0 ? SizeSpec{length, SizeKind::Px} : SizeSpec{1.0f, SizeKind::Fill};
  if (s.nodes[size_t(*parent)].style.direction == Direction::Row) {
    style.width = main;
    style.height = {0, SizeKind::Px};
  } else {
    style.height = main;
    style.width = {0, SizeKind::Px};
  }
  if (length <= 0) style.grow = 1.0f;
  declare_anonymous(s, ui, *parent, style, {0, 0});
}

Rect FlexLayoutHost::allocate(UiContext& ui, Vec2 size) {
  StateHold hold(state_);
  const auto parent = int32_t(ui.current_layout().host_node);
  FlexStyle style;
  if (size.x > 0) {
    style.width = {size.x, SizeKind::Px};
  } else if (state_.nodes[size_t(parent)].style.direction == Direction::Row) {
    style.width = {1.0f, SizeKind::Fill};
    style.grow = 1.0f;
  }
  const float height = size.y > 0 ? size.y : ui.style.row_height;
  style.height = {height, SizeKind::Px};
  return declare_anonymous(state_, ui, parent, style, {size.x, height});
}

}  // namespace quarlo::ui
