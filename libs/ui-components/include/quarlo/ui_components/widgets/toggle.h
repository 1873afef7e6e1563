// toggle.h: the switch: a 44 x 24 track with a knob, and an optional label after it.
#pragma once

#include <string_view>

namespace quarlo::ui {

struct UiContext;
class StyleCtx;

// Flips *value at once and returns true the frame the user flipped it. No forced look, no animation.
bool toggle_widget(StyleCtx& style, UiContext& ui, std::string_view label, bool& value, bool disabled);

}  // namespace quarlo::ui
