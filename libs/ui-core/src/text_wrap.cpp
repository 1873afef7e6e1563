// text_wrap.cpp: greedy line breaking. The text is walked once as words (a run of characters up to a
// space, a newline or a CJK character; each CJK character is a word of its own, so lines may break
// between them) and the spaces after them. A word goes on the current line when the line's width up
// to its end fits; otherwise the line ends before it, dropping the spaces in between. A word wider
// than a whole line is cut between characters. Widths are summed piece by piece, so kerning across
// pieces is not counted.
#include "quarlo/ui_core/text_wrap.h"

#include "char_steps.h"

namespace quarlo::ui {
namespace {

// A kept part that overshoots its room by a rounding error of the sums that gave the room still fits.
constexpr float kCutRounding = 0.01f;

bool is_space(uint32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

// Scripts written without spaces between words: a line may break before and after any of these.
bool breaks_around(uint32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) ||   // Hangul jamo
         (c >= 0x2E80 && c <= 0x9FFF) ||   // CJK radicals, punctuation, kana, ideographs
         (c >= 0xA000 && c <= 0xA4CF) ||   // Yi
         (c >= 0xAC00 && c <= 0xD7AF) ||   // Hangul syllables
         (c >= 0xF900 && c <= 0xFAFF) ||   // compatibility ideographs
         (c >= 0xFE30 && c <= 0xFE4F) ||   // compatibility forms
         (c >= 0xFF00 && c <= 0xFFEF) ||   // full-width and half-width forms
         (c >= 0x20000 && c <= 0x3FFFF);   // supplementary ideographs
}

// The end of the word starting at `at` (which is neither a space nor a newline).
size_t word_end(std::string_view text, size_t at) {
  const CharAt first = char_at(text, at);
  if (breaks_around(first.code)) return at + first.len;
  size_t end = at + first.len;
  while (end < text.size()) {
    const CharAt c = char_at(text, end);
    if (c.code == '\n' || is_space(c.code) || breaks_around(c.code)) break;
    end += c.len;
  }
  return end;
}

struct LineBuilder {
  std::string_view text;
  float width;
  const TextWidth& width_of;
  std::vector<TextLine>& lines;
  size_t start = 0;       // of the current line
  size_t end = 0;         // of its last word
  float used = 0;         // its width up to `end`
  float spaces = 0;       // width of the spaces after `end`
  bool words = false;     // it holds a word
  bool soft = false;      // it began at a break for width, so spaces at its start are dropped

  void finish(size_t next_start, bool next_soft) {
    lines.push_back({start, words ? end : start});
    start = end = next_start;
    used = spaces = 0;
    words = false;
    soft = next_soft;
  }

  void add_word(size_t at, size_t to) {
    const float w = width_of(text.substr(at, to - at));
    if (words && used + spaces + w > width) finish(at, true);
    if (words) {
      used += spaces;
    } else if (soft) {
      start = at;
      used = 0;
    } else {
      used = spaces;  // spaces at the text's start or after a newline are drawn
    }
    spaces = 0;
    if (!words && used + w > width) {
      cut_word(at, to);
      return;
    }
    used += w;
    end = to;
    words = true;
  }

  // A word wider than the line: as many characters per line as fit, at least one.
  void cut_word(size_t at, size_t to) {
    float acc = used;
    size_t piece = start;
    for (size_t c = at; c < to;) {
      const size_t n = next_char(text, c);
      const float cw = width_of(text.substr(c, n - c));
      if (acc + cw > width && c > piece) {
        lines.push_back({piece, c});
        piece = c;
        acc = 0;
      }
      acc += cw;
      c = n;
    }
    start = piece;
    end = to;
    used = acc;
    words = true;
  }
};

}  // namespace

std::vector<TextLine> wrap_text(std::string_view text, float width, const TextWidth& width_of) {
  std::vector<TextLine> lines;
  wrap_text(text, width, width_of, lines);
  return lines;
}

void wrap_text(std::string_view text, float width, const TextWidth& width_of, std::vector<TextLine>& out) {
  out.clear();
  LineBuilder b{text, width, width_of, out};
  for (size_t at = 0; at < text.size();) {
    const CharAt c = char_at(text, at);
    if (c.code == '\n') {
      b.finish(at + 1, false);
      at += 1;
    } else if (is_space(c.code)) {
      size_t to = at;
      while (to < text.size() && is_space(char_at(text, to).code)) to += char_at(text, to).len;
      if (b.words || !b.soft) b.spaces += width_of(text.substr(at, to - at));
      at = to;
    } else {
      const size_t to = word_end(text, at);
      b.add_word(at, to);
      at = to;
    }
  }
  b.lines.push_back({b.start, b.words ? b.end : b.start});
}

float widest_word(std::string_view text, const TextWidth& width_of) {
  float widest = 0;
  for (size_t at = 0; at < text.size();) {
    const CharAt c = char_at(text, at);
    if (c.code == '\n' || is_space(c.code)) {
      at += c.len;
      continue;
    }
    const size_t to = word_end(text, at);
    const float w = width_of(text.substr(at, to - at));
    if (w > widest) widest = w;
    at = to;
  }
  return widest;
}

size_t ellipsis_cut(std::string_view text, float width, const TextWidth& width_of, float slack, float spacing) {
  if (width_of(text) <= width + slack) return text.size();
  const float room = width - width_of(kEllipsis) - spacing;  // the kept characters and one space after them
  float acc = 0;
  size_t fits = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t n = next_char(text, at);
    acc += width_of(text.substr(at, n - at)) + (at > 0 ? spacing : 0);
    if (acc > room + kCutRounding) break;
    fits = n;
    at = n;
  }
  return fits;
}

}  // namespace quarlo::ui
