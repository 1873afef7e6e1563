// style_tokens.h: the 127 named style rules containers and text are styled with, and sets of them.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace quarlo::ui {

// ORDER: ids are applied in ascending order, so a later id overrides an earlier one (Gap4 over Gap2,
// Column over Row, TextMuted over FillPrimary's text colour); `resolve_style` relies on these values.
enum class StyleToken : uint8_t {
  Row = 0, Column, Wrap,
  JustifyStart, JustifyCenter, JustifyEnd, JustifyBetween,
  AlignStart, AlignCenter, AlignEnd, AlignStretch,
  Clip,
  Gap0 = 12, Gap1, Gap2, Gap3, Gap4, Gap5, Gap6,
  Pad0 = 19, Pad1, Pad2, Pad3, Pad4, Pad5, Pad6, Pad7, Pad8,
  PadX1 = 28, PadX2, PadX3, PadX4, PadX5, PadX6,
  PadY1 = 34, PadY2, PadY3, PadY4,
  Margin0 = 38, Margin1, Margin2, Margin4, Margin6,
  WidthFull = 43, WidthHalf, WidthThird, WidthQuarter, WidthHug,
  Width8 = 48, Width12, Width16, Width24, Width32, Width48, Width64,
  HeightFull = 55, HeightHug, Height8, Height12, Height16, Height24,
  Grow = 61, Shrink,
  Radius0 = 63, Radius1, Radius2, Radius3, Radius4, Radius5,
  Border = 69, BorderThick,
  BorderPrimary = 71, BorderSecondary, BorderAccent, BorderNeutral, BorderBase300, BorderInfo, BorderSuccess,
  BorderWarning, BorderError,
  FillNone = 80, FillPrimary, FillSecondary, FillAccent, FillNeutral, FillBase100, FillBase200, FillBase300,
  FillInfo, FillSuccess, FillWarning, FillError,
  TextSize0 = 92, TextSize1, TextSize2, TextSize3, TextSize4, TextSize5, TextSize6, TextSize7,
  TextBase = 100, TextMuted, TextHud,
  TextPrimary = 103, TextSecondary, TextAccent, TextInfo, TextSuccess, TextWarning, TextError,
  TextOnPrimary = 110, TextOnSecondary, TextOnAccent, TextOnNeutral, TextOnInfo, TextOnSuccess, TextOnWarning,
  TextOnError,
  FontBody = 118, FontLabel,
  Elevation1 = 120, Elevation2, Elevation3,
  Surface0 = 123, Surface1, Surface2, Surface3,
};

inline constexpr int kStyleTokenCount = 127;  // ids 0..126; bit 127 means nothing

// A set of token ids as a 128-bit mask: bit n of `low` is id n, bit n of `high` is id 64 + n.
struct StyleTokens {
  uint64_t low = 0;
  uint64_t high = 0;

  constexpr StyleTokens() = default;
  constexpr StyleTokens(std::initializer_list<StyleToken> tokens) {
    for (StyleToken t : tokens) add(t);
  }

  constexpr StyleTokens& add(StyleToken t) {
    const unsigned id = unsigned(t);
    (id < 64 ? low : high) |= uint64_t(1) << (id % 64);
    return *this;
  }
  constexpr bool has(StyleToken t) const {
    const unsigned id = unsigned(t);
    return ((id < 64 ? low : high) >> (id % 64)) & 1;
  }
  friend constexpr bool operator==(const StyleTokens&, const StyleTokens&) = default;
};

}  // namespace quarlo::ui
