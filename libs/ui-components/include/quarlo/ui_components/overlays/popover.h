// popover.h: a panel anchored under the element drawn just before, a dropdown button that opens one,
// and a context menu opened by pressing the element drawn just before.
#pragma once

#include <string_view>

#include "quarlo/ui_components/widgets/btn.h"

namespace quarlo::ui {

class StyleCtx;

struct PopoverOptions {
  float width = 0;     // 0 or less: 200
  float x_offset = 0;  // added to the anchor's left edge
  float gap = 0;       // between anchor and panel; exactly 0 means 4
};

// True when the body is to be declared; then call `popover_end`. Closes (writing `open` false) on a
// press outside panel and anchor after its first open frame, or on Escape (still drawn that frame).
bool popover_begin(StyleCtx& style, UiContext& ui, std::string_view key, bool& open, const PopoverOptions& options);
void popover_end(StyleCtx& style, UiContext& ui);

// A button (the options' state and icon are not used) that flips `open`, over a default popover.
bool dropdown_begin(StyleCtx& style, UiContext& ui, std::string_view key, std::string_view label, bool& open,
                    const BtnOptions& options);
inline void dropdown_end(StyleCtx& style, UiContext& ui) { popover_end(style, ui); }

// A press on the element drawn just before flips `open`.
bool context_menu_begin(StyleCtx& style, UiContext& ui, std::string_view key, bool& open);
inline void context_menu_end(StyleCtx& style, UiContext& ui) { popover_end(style, ui); }

}  // namespace quarlo::ui
