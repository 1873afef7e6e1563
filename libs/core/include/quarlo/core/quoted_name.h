// quoted_name.h: names and characters shown in messages, quoted with escapes for what does not print.
#pragma once

#include <string>
#include <string_view>

namespace quarlo {

// The text between double quotes: a backslash before '"' and '\', \n \r \t \0 for those controls, and
// \u{hex} (lowercase) for other characters that do not print; an ill-formed UTF-8 byte shows as U+FFFD.
std::string quoted_name(std::string_view text);

// The text with only what does not print escaped, as quoted_name escapes it (\n \r \t \0, else
// \u{hex}; an ill-formed byte as U+FFFD), and no quotes: for text another machine sent, written into a
// log line, which it must neither end nor turn into a terminal's control sequence.
std::string printable_text(std::string_view text);

// One character (a Unicode code point) between single quotes, escaped as quoted_name does, with the
// backslash before '\'' instead of '"'.
std::string quoted_char(char32_t c);

}  // namespace quarlo
