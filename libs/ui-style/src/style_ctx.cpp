// The style context's handle, theme and reads. The state refers to its own handle without owning it,
// so that it can share ownership with the ui-core layout entries of its open containers and recognise
// them as its own.
#include "quarlo/ui_style/style_ctx.h"

#include "flex/declare.h"
#include "quarlo/ui_style/memo.h"

namespace quarlo::ui {
namespace {

// The theme as ui-core's own text drawing and text field see it.
void apply_theme(UiContext& ui, const Theme& t) {
  UiStyle& style = ui.style;
  style.text_color = t.base_content;
  style.field_color = t.base_300;
  style.field_hover_color = t.hover_shade(t.base_300);
  style.selection_color = with_alpha(t.primary, 110);
  style.caret_color = t.base_content;
  style.focus_ring_color = t.focus_ring;
  style.text_font = t.body_font;
  style.text_size = t.type_size(2);
  ui.request_repaint();
}

}  // namespace

StyleCtx StyleCtx::create(UiContext& ui, const Theme& theme) {
  auto state = std::make_shared<StyleState>();
  state->theme = theme;
  state->self_handle = state;
  apply_theme(ui, theme);
  ui.memo_host = std::make_shared<MemoHost>(state);
  return StyleCtx(std::move(state));
}

void StyleCtx::set_theme(UiContext& ui, const Theme& theme) {
  StateHold hold(*state_);
  state_->theme = theme;
  state_->token_styles.clear();
  apply_theme(ui, theme);
}

Theme StyleCtx::theme() const {
  check_not_held(*state_);
  return state_->theme;
}

bool StyleCtx::in_frame(UiContext& ui) const {
  check_not_held(*state_);
  return state_->in_frame && current_flex_node(*state_, ui).has_value();
}

Rect StyleCtx::last_rect() const {
  check_not_held(*state_);
  return state_->last_rect;
}

std::optional<Rect> StyleCtx::rect_of(uint64_t key) const {
  check_not_held(*state_);
  const PlacedRect* last = state_->placed.find(key);
  if (last == nullptr) return std::nullopt;
  return last->rect;
}

bool StyleCtx::new_layout() const {
  check_not_held(*state_);
  return state_->new_layout;
}

bool StyleCtx::settling() const {
  check_not_held(*state_);
  return state_->settling;
}

std::optional<float> StyleCtx::text_room(UiContext& ui) const {
  const StyleState& s = *state_;
  check_not_held(s);
  const std::optional<int32_t> parent = current_flex_node(s, ui);
  if (!s.in_frame || !parent) return std::nullopt;
  const FlexNode& p = s.nodes[size_t(*parent)];
  if (p.style.direction == Direction::Column) {
    // A nested column never placed has only an estimate of its width yet.
    if (!p.is_root && s.last_placement(*parent, p.key) == nullptr) return std::nullopt;
    return content_rect(p.rect, p.style.pad).width();
  }
  const PlacedRect* last = s.last_placement(int32_t(s.nodes.size()), child_key(p.key, p.child_count));
  if (last == nullptr || !(last->rect.width() + 0.5f < last->content_width)) return std::nullopt;
  return last->rect.width();
}

}  // namespace quarlo::ui
