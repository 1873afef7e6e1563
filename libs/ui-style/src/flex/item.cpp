// Items without a style of their own: spacers, and the rects widgets ask ui-core for inside a flex
// container. A width left open grows along a row's main axis and fills a column across (stretched, or
// as wide as the widest sibling where the column does not stretch), never narrower than what its
// content asked for; a text item hugs its content but gives up width where its line has too little:
// along a row it shrinks with its line, across a column it is cut to the column. Neither gives up more
// than its widget can spare (its least), so a line too short for its widgets overflows. Heights are
// fixed, so a column too short for its items overflows rather than squeezing them into each other.
#include "flex/declare.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {
namespace {

const FlexStyle kItemStyle{};  // all zero: where every item's style starts

}  // namespace

void StyleCtx::item(UiContext& ui, float length) {
  StyleState& s = *state_;
  StateHold hold(s);
  const std::optional<int32_t> parent = current_flex_node(s, ui);
  if (!parent) {
    ui.add_space(length);
    return;
  }
  const SizeSpec main = length > 0 ? SizeSpec{length, SizeKind::Px} : SizeSpec{1.0f, SizeKind::Fill};
  const bool row = s.nodes[size_t(*parent)].style.direction == Direction::Row;
  declare_anonymous(s, ui, *parent, kItemStyle, [&](FlexStyle& style) {
    if (row) {
      style.width = main;
      style.height = {0, SizeKind::Px};
    } else {
      style.height = main;
      style.width = {0, SizeKind::Px};
    }
    if (length <= 0) style.grow = 1.0f;
    return Vec2{0, 0};
  });
}

Rect FlexLayoutHost::allocate(UiContext& ui, Vec2 size) { return declare_item(ui, size, 0, 0, Item::Sized); }

Rect FlexLayoutHost::allocate_fill(UiContext& ui, float min_width, float height, float least) {
  return declare_item(ui, {0, height}, max_number(min_width, 0.0f), least, Item::Fill);
}

Rect FlexLayoutHost::allocate_text(UiContext& ui, Vec2 size, float least) {
  return declare_item(ui, size, 0, least, Item::Text);
}

Rect FlexLayoutHost::declare_item(UiContext& ui, Vec2 size, float min_width, float least, Item kind) {
  StateHold hold(state_);
  const auto parent = int32_t(ui.current_layout().host_node);
  const bool row = state_.nodes[size_t(parent)].style.direction == Direction::Row;
  const float height = size.y > 0 ? size.y : ui.style.row_height;
  const float width = size.x > 0 ? size.x : min_width;
  const int32_t index = declare_anonymous(state_, ui, parent, kItemStyle, [&](FlexStyle& style) {
    if (kind == Item::Text && size.x > 0) {
      style.width = {0, SizeKind::Hug};
      style.shrink = row;
      style.fit_across = !row;
    } else if (size.x > 0) {
      style.width = {size.x, SizeKind::Px};
    } else if (row) {
      style.width = {1.0f, SizeKind::Fill};
      style.grow = 1.0f;
    } else {
      style.fill_across = true;
    }
    if (kind != Item::Sized) style.least = min_number(max_number(least, 0.0f), width);
    style.height = {height, SizeKind::Px};
    return Vec2{width, height};
  });
  return state_.nodes[size_t(index)].rect;
}

}  // namespace quarlo::ui
