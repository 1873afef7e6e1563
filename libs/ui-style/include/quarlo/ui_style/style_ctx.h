// style_ctx.h: the style context: the active theme and the flex layout declared inside each style frame.
//
// A style frame opens inside a ui-core frame and closes before it. While it is open, containers and
// items are declared and each gets its rect at once: where its key was placed when the last style
// frame ended, moved with its root container, or an estimate the first time. Closing the frame
// measures and places the whole tree and asks for another frame if any placement differs from the
// rect handed out, so a layout settles in a frame or two and widget code never waits for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_style/style_resolve.h"
#include "quarlo/ui_style/style_state.h"
#include "quarlo/ui_style/style_tokens.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::ui {

struct UiContext;

// A shared handle: every copy reaches the same state, which lives while any handle does (the owner's
// and those of open flex containers on the ui-core layout stack). Main thread only. Every "ui_style: "
// check guards the toolkit's own call order, which the script UI keeps; each stops the program.
class StyleCtx {
 public:
  // Applies the theme to the context's `UiStyle`.
  static StyleCtx create(UiContext& ui, const Theme& theme);

  // Stores the theme and applies it to the context at once.
  void set_theme(UiContext& ui, const Theme& theme);
  Theme theme() const;

  void begin_frame(UiContext& ui);  // inside an open ui frame
  void end_frame(UiContext& ui);    // measures, places, records; before the ui frame ends

  // The current ui-core layout is one of this context's flex containers.
  bool in_frame(UiContext& ui) const;
  // The rect of the element declared or closed last.
  Rect last_rect() const;
  // Where the key was last placed.
  std::optional<Rect> rect_of(uint64_t key) const;
  // The last style frame placed an element it had declared with an estimate (its key was new)
  // somewhere else: what that frame drew stands out of place, and declaring the same frame again
  // draws it where the layout puts it.
  bool new_layout() const;
  // The last style frame placed some element both away from the rect it drew it at and away from
  // where the frame before had placed it: its layout is still settling. A frame declared again because
  // it was a new layout can be, where a size follows from the first placement: a text that wraps learns
  // its width there, and the height that width gives it only in the next declaration.
  bool settling() const;
  // The width a text item declared next may take, for a text that wraps or cuts itself before it
  // declares its size: across a column, the column's content width; along a row, the width the item
  // was placed at last frame when the row gave it less than its content; otherwise none (all it needs).
  // Outside a flex container, none.
  std::optional<float> text_room(UiContext& ui) const;

  // Opens a flex container keyed by `make_id(key)`; its rect is `last_rect()` afterwards.
  void begin(UiContext& ui, std::string_view key, const StyleTokens& tokens, const StyleProps& props);
  void end(UiContext& ui);
  // Declares and draws one text item; outside a flex container it takes a plain ui-core rect.
  void text(UiContext& ui, std::string_view text, const StyleTokens& tokens, const StyleProps& props);
  // A spacer: fixed when `length` > 0, else flexible; plain ui-core space outside a flex container.
  void item(UiContext& ui, float length);

  // For tests and tools that look at the declared tree.
  const StyleState& state() const { return *state_; }

 private:
  explicit StyleCtx(std::shared_ptr<StyleState> state) : state_(std::move(state)) {}
  std::shared_ptr<StyleState> state_;
};

// The key of a parent's n-th anonymous child (n from 0); never 0. The same children in the same order
// get the same keys every frame.
uint64_t child_key(uint64_t parent, int32_t n);

}  // namespace quarlo::ui
