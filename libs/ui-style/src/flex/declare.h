// declare.h: the steps every declaration shares: finding the open flex container, handing out a rect,
// adding an anonymous child, drawing a box, and holding the state for one operation.
#pragma once

#include <cstdint>
#include <optional>

#include "quarlo/core/check.h"
#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/flex_node.h"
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
std::optional<int32_t> current_flex_node(const StyleState& s, UiContext& ui);

// `resolve_style` of the state's theme, the token step taken from the state's cache when it holds the set.
FlexStyle cached_style(StyleState& s, const StyleTokens& tokens, const StyleProps& props);

// Last frame's rect of the key moved with its root, else an estimate; advances the parent's cursor.
Rect declare_rect(StyleState& s, UiContext& ui, int32_t parent, uint64_t key, const FlexStyle& style, Vec2 content);

// Pushes a child keyed by its ordinal under the parent; the rect is also the new `last_rect`.
Rect declare_anonymous(StyleState& s, UiContext& ui, int32_t parent, const FlexStyle& style, Vec2 content);

// The box's shadow, then its fill and border when it has either.
void draw_box(UiContext& ui, const FlexStyle& style, const Rect& rect);

}  // namespace quarlo::ui
