// modal.h: a centred dialog over a scrim that keeps the focus inside while open.
#pragma once

#include <string_view>

namespace quarlo::ui {

struct UiContext;
class StyleCtx;

struct ModalOptions {
  std::string_view title = {};  // empty: none
  float width = 0;         // 0 or less: 320
};

// True when the body is to be declared; then call `modal_end` with every id scope of the body popped.
// The first open frame saves the focus, the first frame seen closed gives it back. Escape and a press
// outside the panel close it (still drawn that frame). The panel is at most the view's height less a
// margin above and below: a caller with a taller body lays it out in a box that shrinks to the room
// the panel leaves, and scrolls it there.
bool modal_begin(StyleCtx& style, UiContext& ui, std::string_view key, bool& open, const ModalOptions& options);
void modal_end(StyleCtx& style, UiContext& ui);

}  // namespace quarlo::ui
