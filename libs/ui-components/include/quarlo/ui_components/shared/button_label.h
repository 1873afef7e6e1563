// button_label.h: the label text of buttons, menu rows and segments: upper-cased by the theme, tracked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::ui {

struct UiContext;

std::string button_label_text(const Theme& theme, std::string_view label);

// size * label_tracking, or 0 when that is under half a unit.
float letter_spacing(const Theme& theme, float size);

Vec2 measure_button_label(UiContext& ui, const Theme& theme, uint32_t font, std::string_view label, float size);

// One text command, or one per character when the theme spaces letters.
void draw_button_label(UiContext& ui, const Theme& theme, Vec2 pos, std::string_view label, Color color,
                       float size, uint32_t font);

// A one-line label as it fits a width: whole, or cut at a character boundary and ended by an ellipsis.
struct FittedLabel {
  std::string_view text;  // what of the label is drawn
  bool cut = false;       // an ellipsis follows it
  float width = 0;        // as drawn, the ellipsis included
};
FittedLabel fit_button_label(UiContext& ui, const Theme& theme, uint32_t font, std::string_view label, float size,
                             float width);
void draw_fitted_label(UiContext& ui, const Theme& theme, Vec2 pos, const FittedLabel& label, Color color, float size,
                       uint32_t font);

}  // namespace quarlo::ui
