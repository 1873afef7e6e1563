// Flex containers. Opening one pushes its node, an id scope, its box, an optional clip and a ui-core
// layout entry whose host is this state, so every rect asked for inside it becomes a flex item.
// A container opened outside any flex container is a root: its rect comes from the ui-core layout,
// as tall as it was placed last frame unless its height is fixed; it remembers how much height that
// layout has below it, which a column with growing children takes.
#include "flex/declare.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

void StyleCtx::begin(UiContext& ui, std::string_view key, const StyleTokens& tokens, const StyleProps& props) {
  StyleState& s = *state_;
  StateHold hold(s);
  QUARLO_CHECK(s.in_frame, "ui_style: begin outside begin_frame/end_frame");
  const uint64_t id = ui.make_id(key);
  const std::optional<int32_t> parent = current_flex_node(s, ui);
  const auto index = int32_t(s.nodes.size());
  // Declaring adds no node, so the reference stays good; the cached token style lies outside the nodes.
  FlexNode& node = s.nodes.emplace_back(token_style(s, tokens));
  apply_props(node.style, props);
  const FlexStyle& style = node.style;

  Rect rect;
  if (parent) {
    rect = declare_rect(s, ui, index, *parent, id, style, {0, 0});
  } else {
    const Rect layout = ui.current_layout().rect;
    float width = 0;
    if (style.width.kind == SizeKind::Px) width = style.width.value;
    if (style.width.kind == SizeKind::Fraction) width = style.width.value * layout.width();
    float height = 0;
    const PlacedRect* last = s.last_placement(index, id);
    if (last != nullptr) height = last->rect.height();
    node.estimated = last == nullptr;
    if (style.height.kind == SizeKind::Px) height = style.height.value;
    if (style.height.kind == SizeKind::Fraction) height = style.height.value * layout.height();
    rect = ui.allocate_rect({width, height});
  }

  node.rect = rect;
  node.key = id;
  node.parent = parent.value_or(-1);
  node.root = parent ? s.nodes[size_t(*parent)].root : index;
  node.is_container = true;
  node.is_root = !parent;
  if (!parent) {
    node.origin = rect.min;
    node.room = ui.current_layout().rect.max.y - rect.min.y;
  }
  ui.push_id(id);

  draw_box(ui, style, rect);
  const Rect content = content_rect(rect, style.pad);
  if (style.clip) ui.push_scissor(content);

  std::shared_ptr<StyleState> owner = s.self_handle.lock();
  QUARLO_CHECK(owner != nullptr, "ui_style: style ctx dropped while open");
  // Shares ownership of the state while pointing at its host: no allocation per container.
  std::shared_ptr<LayoutHost> host(std::move(owner), &s.host);
  ui.push_layout_entry(LayoutEntry{content, std::move(host), uint64_t(index), 0, 0});
  s.open_containers.push_back({index, style.clip});
  s.last_rect = rect;
}

void StyleCtx::end(UiContext& ui) {
  StyleState& s = *state_;
  StateHold hold(s);
  QUARLO_CHECK(!s.open_containers.empty(), "ui_style: end without begin");
  const OpenContainer top = s.open_containers.back();
  s.open_containers.pop_back();
  ui.pop_layout();
  if (top.clip) ui.pop_scissor();
  ui.pop_id();
  s.last_rect = s.nodes[size_t(top.node)].rect;
}

}  // namespace quarlo::ui
