// char_steps.h: stepping over UTF-8 characters of possibly ill-formed text, one byte per bad sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarlo::ui {

inline constexpr uint32_t kReplacementChar = 0xFFFD;

// The character starting at `at` and its byte length; an ill-formed sequence is U+FFFD of length 1.
struct CharAt {
  uint32_t code;
  size_t len;
};
CharAt char_at(std::string_view text, size_t at);

// Offset of the next (previous) character boundary after (before) `at`: the shortest well-formed
// sequence starting (ending) there, else one byte. `at` must be below (above) the end (0).
size_t next_char(std::string_view text, size_t at);
size_t prev_char(std::string_view text, size_t at);

// A Unicode scalar value: at most U+10FFFF and not a surrogate.
bool is_scalar(uint32_t c);

// Writes the UTF-8 form of scalar `c` to `out` (room for 4) and returns its length.
size_t encode_char(uint32_t c, uint8_t* out);

}  // namespace quarlo::ui
