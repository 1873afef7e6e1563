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
  float scroll = 0;    // how far its content is moved up in a panel too short for it
};

// True when the body is to be declared; then call `popover_end`. Closes (writing `open` false) on a
// press outside panel and anchor after its first open frame, or on Escape (still drawn that frame).
// The panel opens below its anchor where it fits there, else above where it fits there; where it fits
// on neither side it takes the side with more room, as tall as that room, and its content, clipped to
// the panel, is moved up by `options.scroll` (the caller keeps the offset: popover_viewport and the
// content's placed height tell it what to keep it within).
bool popover_begin(StyleCtx& style, UiContext& ui, std::string_view key, bool& open, const PopoverOptions& options);
void popover_end(StyleCtx& style, UiContext& ui);
// Where the content of the popover opened last shows (its panel less the inset); valid from a
// popover_begin that returned true to its popover_end.
Rect popover_viewport(const UiContext& ui);

// A button (the options' state and icon are not used) that flips `open`, over a default popover.
bool dropdown_begin(StyleCtx& style, UiContext& ui, std::string_view key, std::string_view label, bool& open,
                    const BtnOptions& options);
inline void dropdown_end(StyleCtx& style, UiContext& ui) { popover_end(style, ui); }

// A press on the element drawn just before flips `open`. `scroll` is the popover's.
bool context_menu_begin(StyleCtx& style, UiContext& ui, std::string_view key, bool& open, float scroll = 0);
inline void context_menu_end(StyleCtx& style, UiContext& ui) { popover_end(style, ui); }

}  // namespace quarlo::ui
