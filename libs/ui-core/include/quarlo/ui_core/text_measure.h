// text_measure.h: the text-measuring callback the context calls, and the estimate it starts with.
#pragma once

#include <cstdint>
#include <string_view>

#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {

// Runs on the calling thread, inside the widget that measures. Never fails.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  // (width, height) in UI units of `text` in `font` (0 regular, else bold) at `size`.
  virtual Vec2 measure(uint32_t font, std::string_view text, float size) = 0;
};

// (Unicode scalar values x size x 0.5, size); an ill-formed byte counts as one character.
Vec2 estimate_text_size(std::string_view text, float size);

// The measurer a context starts with: `estimate_text_size` for every font.
class EstimateTextMeasure final : public TextMeasure {
 public:
  Vec2 measure(uint32_t font, std::string_view text, float size) override;
};

}  // namespace quarlo::ui
