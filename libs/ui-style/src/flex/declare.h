// declare.h: the steps every declaration shares: finding the open flex container, handing out a rect,
// adding an anonymous child, drawing a box, and holding the state for one operation.
#pragma once

#include <cstdint>
#include <optional>

#include "quarlo/core/check.h"
#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/flex_node.h"
#include "quarlo/ui_style/style_ctx.h"
#include "quarlo/ui_style/style_resolve.h"
#include "quarlo/ui_style/style_state.h"

namespace quarlo::ui {

// One operation's exclusive use of the state; a nested operation stops the program.
class StateHold {
 public:
  explicit StateHold(StyleState& s) : s_(s) {
    QUARLO_CHECK(!s.held, "ui_style: style state already in use");
    s.held = true;
  }
  ~StateHold() { s_.held = false; }
  StateHold(const StateHold&) = delete;
  StateHold& operator=(const StateHold&) = delete;

 private:
  StyleState& s_;
};

// Reads share the state; they may not run while an operation holds it.
inline void check_not_held(const StyleState& s) { QUARLO_CHECK(!s.held, "ui_style: style state already in use"); }

// The node index of the container the current ui-core layout belongs to, when that layout is one of
// this state's flex containers.
inline std::optional<int32_t> current_flex_node(const StyleState& s, UiContext& ui) {
  const LayoutEntry& top = ui.current_layout();
  if (top.host.get() != &s.host || s.self_handle.expired()) return std::nullopt;
  return int32_t(top.host_node);
}

// The token step of `resolve_style` under the state's theme, from the state's cache when it holds the set.
const FlexStyle& token_style(StyleState& s, const StyleTokens& tokens);
// `resolve_style` of the state's theme, the token step taken from the state's cache.
void cached_style(StyleState& s, const StyleTokens& tokens, const StyleProps& props, FlexStyle& out);

// Last frame's rect of the key moved with its root, else an estimate; advances the parent's cursor.
// `index` is the node being declared.
Rect declare_rect(StyleState& s, UiContext& ui, int32_t index, int32_t parent, uint64_t key, const FlexStyle& style,
                  Vec2 content);

// Pushes a child keyed by its ordinal under the parent and returns its index. The child's style starts
// as a copy of `base` (which must not lie in `s.nodes`) and `edit(FlexStyle&)` finishes it in place and
// returns the child's content size; the rect is also the new `last_rect`.
template <class Edit>
int32_t declare_anonymous(StyleState& s, UiContext& ui, int32_t parent, const FlexStyle& base, Edit&& edit) {
  const int32_t n = s.nodes[size_t(parent)].child_count++;
  const uint64_t key = child_key(s.nodes[size_t(parent)].key, n);
  const auto index = int32_t(s.nodes.size());
  FlexNode& node = s.nodes.emplace_back(base);  // declaring adds no node, so the reference stays good
  const Vec2 content = edit(node.style);
  const Rect rect = declare_rect(s, ui, index, parent, key, node.style, content);
  node.rect = rect;
  node.key = key;
  node.content_size = content;
  node.parent = parent;
  node.root = s.nodes[size_t(parent)].root;
  node.is_anonymous = true;
  s.last_rect = rect;
  return index;
}

// The box's shadow, then its fill and border when it has either.
void draw_box(UiContext& ui, const FlexStyle& style, const Rect& rect);

}  // namespace quarlo::ui
