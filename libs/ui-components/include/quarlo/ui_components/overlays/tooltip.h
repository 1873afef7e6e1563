// tooltip.h: a bubble over the element drawn just before, once the pointer has rested on it.
#pragma once

#include <optional>
#include <string_view>

#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {

struct UiContext;
class StyleCtx;

// Draws into the current draw list after `delay` seconds of rest (0 or less: 0.45), asking for a frame
// every frame until then; the bubble's rect when it was drawn. Its timer is kept apart from the state
// of a control with the same text.
std::optional<Rect> tooltip_widget(StyleCtx& style, UiContext& ui, std::string_view text, float delay);

}  // namespace quarlo::ui
