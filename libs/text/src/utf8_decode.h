// utf8_decode.h: code points of UTF-8 text one at a time, each ill-formed sequence read as U+FFFD.
#pragma once

#include <cstddef>
#include <string_view>

namespace quarlo::text {

inline constexpr char32_t replacement_character = 0xFFFD;

// The code point at text[i] (i < text.size()); i moves past it. A maximal ill-formed prefix (a stray
// continuation byte, a truncated sequence, an overlong form, a surrogate) is one U+FFFD.
inline char32_t next_code_point(std::string_view text, size_t& i) {
  unsigned char b0 = static_cast<unsigned char>(text[i++]);
  if (b0 < 0x80) return b0;
  int need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return replacement_character;
  }
  for (int k = 0; k < need; ++k) {
    if (i >= text.size()) return replacement_character;
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < lo || b > hi) return replacement_character;
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

// Below U+0020, or U+007F to U+009F: takes no room and draws nothing.
inline bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace quarlo::text
