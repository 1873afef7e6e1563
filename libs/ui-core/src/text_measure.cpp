#include "quarlo/ui_core/text_measure.h"

#include "char_steps.h"

namespace quarlo::ui {

Vec2 estimate_text_size(std::string_view text, float size) {
  size_t chars = 0;
  for (size_t at = 0; at < text.size(); at = next_char(text, at)) ++chars;
  return {float(chars) * size * 0.5f, size};
}

Vec2 EstimateTextMeasure::measure(uint32_t, std::string_view text, float size) {
  return estimate_text_size(text, size);
}

}  // namespace quarlo::ui
