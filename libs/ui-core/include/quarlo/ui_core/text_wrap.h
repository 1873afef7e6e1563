// text_wrap.h: breaking a text into lines that fit a width, and cutting a one-line text to a width
// with an ellipsis.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace quarlo::ui {

// One line: a byte range of the text, without the spaces it broke at.
struct TextLine {
  size_t start = 0;
  size_t end = 0;
};

// The width of a piece of the text as it is drawn (UI units).
using TextWidth = std::function<float(std::string_view)>;

// The lines of `text` within `width`: breaks at spaces (which the line drops), between CJK characters
// and at newlines; a word wider than the line is broken between characters, keeping at least one per
// line. An empty text is one empty line; every character of the text but spaces and newlines lies in
// exactly one line, in order.
std::vector<TextLine> wrap_text(std::string_view text, float width, const TextWidth& width_of);

inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// How many bytes of `text` to draw before kEllipsis so that both fit in `width`; the whole length
// when the text fits without one (then no ellipsis is drawn). Cut at a character boundary, possibly 0.
size_t ellipsis_cut(std::string_view text, float width, const TextWidth& width_of);

}  // namespace quarlo::ui
