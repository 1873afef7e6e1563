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

// Text from another machine in a log line: nothing it holds ends the line or reaches the terminal as a
// control sequence; what prints stays as it is, quotes and backslashes included.
TEST(QuotedText, PrintableTextEscapesOnlyWhatDoesNotPrint) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"plain", "server runs a different build of Duel", "server runs a different build of Duel"},
      {"quote_and_backslash_kept", "a\"b\\c", "a\"b\\c"},
      {"forged_line", "Duel\n[00:00:00.000 ERROR] forged", "Duel\\n[00:00:00.000 ERROR] forged"},
      {"terminal_sequence", "\x1b[2J\x1b]0;title\x07", "\\u{1b}[2J\\u{1b}]0;title\\u{7}"},
      {"carriage_return_and_nul", std::string("a\rb\0", 4), "a\\rb\\0"},
      {"next_line_and_bidi_override", "a\xc2\x85" "b\xe2\x80\xae", "a\\u{85}b\\u{202e}"},
      {"letters_stay", "Zo\xc3\xab", "Zo\xc3\xab"},
      {"ill_formed_byte", "a\xff", "a\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable_text(c.text), c.want);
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
