// text_wrap.h: breaking a text into lines that fit a width, and cutting a one-line text to a width
// with an ellipsis.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quarlo::ui {

// One line: a byte range of the text, without the spaces it broke at.
struct TextLine {
  size_t start = 0;
  size_t end = 0;
};

// The width of a piece of the text as it is drawn (UI units): a reference to the caller's measure,
// valid while the call it is passed to runs. Making one allocates nothing.
class TextWidth {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, TextWidth> && std::is_invocable_r_v<float, const F&, std::string_view>)
  TextWidth(const F& measure) {
    if constexpr (std::is_function_v<F>) {
      target_.function = &measure;
      call_ = [](Target t, std::string_view piece) { return float(t.function(piece)); };
    } else {
      target_.object = &measure;
      call_ = [](Target t, std::string_view piece) { return float((*static_cast<const F*>(t.object))(piece)); };
    }
  }
  float operator()(std::string_view piece) const { return call_(target_, piece); }

 private:
  union Target {
    const void* object;
    float (*function)(std::string_view);
  };
  Target target_{};
  float (*call_)(Target, std::string_view) = nullptr;
};

// The lines of `text` within `width`: breaks at spaces (which the line drops), between CJK characters
// and at newlines; a word wider than the line is broken between characters, keeping at least one per
// line. An empty text is one empty line; every character of the text but spaces and newlines lies in
// exactly one line, in order.
std::vector<TextLine> wrap_text(std::string_view text, float width, const TextWidth& width_of);
// The same into `out` (emptied first), reusing its storage.
void wrap_text(std::string_view text, float width, const TextWidth& width_of, std::vector<TextLine>& out);
// The width of the widest piece wrap_text never breaks (a word, or one CJK character): the least width
// at which the text wraps without breaking inside a word.
float widest_word(std::string_view text, const TextWidth& width_of);

inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// How many bytes of `text` to draw before kEllipsis so that both fit in `width`; the whole length
// when the text fits without one (then no ellipsis is drawn). Cut at a character boundary, possibly 0.
// A text wider than `width` by no more than `slack` fits: the width it is given may come back a
// rounding error short of its measure, and such a text is drawn whole. `spacing` is what the text
// puts between two characters (letter spacing), and so between the kept ones and the ellipsis.
size_t ellipsis_cut(std::string_view text, float width, const TextWidth& width_of, float slack = 0,
                    float spacing = 0);

}  // namespace quarlo::ui
