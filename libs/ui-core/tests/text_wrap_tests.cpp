// Line breaking and the ellipsis cut, with a measure in which every character is one unit wide and a
// CJK character two.
#include "quarlo/ui_core/text_wrap.h"

#include <gtest/gtest.h>

#include <string>

namespace quarlo::ui {
namespace {

float cells(std::string_view s) {
  float w = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    w += b >= 0xE3 && b <= 0xE9 ? 2 : 1;  // three-byte CJK leads
  }
  return w;
}

std::string lines_of(std::string_view text, float width) {
  std::string out;
  for (const TextLine& l : wrap_text(text, width, cells)) {
    if (!out.empty()) out += "|";
    out += text.substr(l.start, l.end - l.start);
  }
  return out;
}

TEST(TextWrap, BreaksAtSpacesBetweenCjkCharactersAndInsideLongWords) {
  struct Case {
    const char* name;
    const char* text;
    float width;
    const char* want;  // the lines joined by "|"
  } cases[] = {
      {"a text that fits is one line", "one two", 7, "one two"},
      {"breaks at the last space that fits, dropping it", "one two three", 9, "one two|three"},
      {"a line holds exactly its width", "ab cd", 2, "ab|cd"},
      {"several spaces at a break are all dropped", "ab   cd", 4, "ab|cd"},
      {"a word longer than the line breaks between characters", "abcdefgh", 3, "abc|def|gh"},
      {"a long word after a short one starts its own line", "a bcdefgh", 4, "a|bcde|fgh"},
      {"at least one character a line, however narrow", "abc", 0.5f, "a|b|c"},
      {"CJK breaks between characters", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87", 5,
       "\xE6\x97\xA5\xE6\x9C\xAC|\xE8\xAA\x9E\xE3\x81\xAE|\xE6\x96\x87"},
      {"CJK after a latin word on the same line", "ab\xE6\x97\xA5\xE6\x9C\xAC", 4, "ab\xE6\x97\xA5|\xE6\x9C\xAC"},
      {"a newline always breaks", "ab\ncd", 10, "ab|cd"},
      {"spaces at the text's start are kept", "  ab cd", 5, "  ab|cd"},
      {"an empty text is one empty line", "", 5, ""},
      {"trailing spaces are not drawn", "ab   ", 10, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(c.text, c.width), c.want);
  }
}

// The widest piece wrapping never breaks: wrapped at that width, no word is broken.
TEST(TextWrap, WidestWordIsTheLeastWidthThatBreaksNoWord) {
  struct Case {
    const char* name;
    const char* text;
    float want;
  } cases[] = {
      {"the longest of the words", "Price \xC2\xA3" "50,000 a year", 7},
      {"spaces and newlines are no part of a word", "ab  \ncdef ", 4},
      {"a CJK character is a word of its own", "ab\xE6\x97\xA5\xE6\x9C\xAC", 2},
      {"an empty text", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(widest_word(c.text, cells), c.want);
  }
  EXPECT_EQ(lines_of("Price \xC2\xA3" "50,000 a year", 7), "Price|\xC2\xA3" "50,000|a year");
}

TEST(TextWrap, EllipsisCutKeepsWhatFitsBesideTheEllipsis) {
  struct Case {
    const char* name;
    const char* text;
    float width;
    size_t want;
    float slack = 0;
    float spacing = 0;
  } cases[] = {
      {"fits: no ellipsis", "Settings", 8, 8},
      {"\"Settin\" and the ellipsis", "Settings", 7, 6},
      {"only the ellipsis", "Settings", 1, 0},
      {"cut at a character boundary", "\xC3\xA9t\xC3\xA9", 2.5f, 2},
      {"a rounding error short of its width is whole", "Settings", 7.99999f, 8, 0.25f},
      {"short by more than the slack is cut", "Settings", 7.7f, 6, 0.25f},
      {"letter spacing counts between the kept characters and before the ellipsis", "Settings", 7, 4, 0, 0.5f},  // "Sett" is 5.5 wide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ellipsis_cut(c.text, c.width, cells, c.slack, c.spacing), c.want);
  }
}

}  // namespace
}  // namespace quarlo::ui
