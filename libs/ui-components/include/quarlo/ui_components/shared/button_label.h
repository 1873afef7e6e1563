// button_label.h: the label text of buttons, menu rows and segments: upper-cased by the theme, tracked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_core/text_wrap.h"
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

// A one-line label as it fits a width: whole (also when it is wider by no more than the context's
// fit slack), or cut at a character boundary and ended by an ellipsis, or empty where not even the
// ellipsis fits.
struct FittedLabel {
  std::string_view text;  // what of the label is drawn
  bool cut = false;       // an ellipsis follows it
  float width = 0;        // as drawn, the ellipsis included
};
FittedLabel fit_button_label(UiContext& ui, const Theme& theme, uint32_t font, std::string_view label, float size,
                             float width);
void draw_fitted_label(UiContext& ui, const Theme& theme, Vec2 pos, const FittedLabel& label, Color color, float size,
                       uint32_t font);

// The same for a text drawn as it is written (no upper case, no letter spacing): tabs, rows, captions.
FittedLabel fit_text(UiContext& ui, uint32_t font, std::string_view text, float size, float width);
void draw_fitted_text(UiContext& ui, Vec2 pos, const FittedLabel& text, Color color, float size, uint32_t font);
// Fits and draws in one step; the width drawn.
float draw_text_within(UiContext& ui, Vec2 pos, std::string_view text, float width, Color color, float size,
                       uint32_t font);
// The width of the text's first `n` characters and an ellipsis, or of the whole text when it is no
// longer: the least a label keeps when something beside it wants its room. `spacing` is the letter
// spacing drawn between two characters and before the ellipsis. At this width ellipsis_cut keeps the
// `n` characters.
float lead_width(std::string_view text, const TextWidth& width_of, size_t n = 3, float spacing = 0);
// The same for a button label (upper-cased and tracked as the theme draws it) and for a plain text.
float label_lead(UiContext& ui, const Theme& theme, uint32_t font, std::string_view label, float size);
float text_lead(UiContext& ui, uint32_t font, std::string_view text, float size);

}  // namespace quarlo::ui
