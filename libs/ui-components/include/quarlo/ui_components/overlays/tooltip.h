// tooltip.h: a bubble over the element drawn just before, once the pointer has rested on it.
#pragma once

#include <string_view>

namespace quarlo::ui {

struct UiContext;
class StyleCtx;

// Draws into the current draw list after `delay` seconds of rest (0 or less: 0.45), asking for a frame
// every frame until then. Its timer is kept apart from the state of a control with the same text.
void tooltip_widget(StyleCtx& style, UiContext& ui, std::string_view text, float delay);

}  // namespace quarlo::ui
