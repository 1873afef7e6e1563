#include "quarlo/core/quoted_name.h"

#include <gtest/gtest.h>

namespace quarlo {
namespace {

TEST(QuotedText, EscapesWhatDoesNotPrint) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"plain", "run", "\"run\""},
      {"empty", "", "\"\""},
      {"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named_controls", std::string("a\nb\tc\rd\0e", 9), "\"a\\nb\\tc\\rd\\0e\""},
      {"other_control", "\x1b", "\"\\u{1b}\""},
      {"no_break_space", "a\xc2\xa0" "b", "\"a\\u{a0}b\""},
      {"letters_stay", "\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
      {"ill_formed_byte", "\xff", "\"\xef\xbf\xbd\""},
      {"single_quote_kept", "it's", "\"it's\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoted_name(c.text), c.want);
  }
}

TEST(QuotedText, SingleCharacters) {
  struct Case {
    char32_t c;
    std::string want;
  } cases[] = {
      {U'%', "'%'"},       {U'\'', "'\\''"},         {U'\\', "'\\\\'"}, {U'"', "'\"'"},
      {U'\0', "'\\0'"},    {0x0B, "'\\u{b}'"},       {0x85, "'\\u{85}'"},
      {0xC3, "'\xc3\x83'"}, {0xAD, "'\\u{ad}'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.c));
    EXPECT_EQ(quoted_char(c.c), c.want);
  }
}

}  // namespace
}  // namespace quarlo
