#include "char_steps.h"

#include <span>

#include "quarlo/core/utf8.h"

namespace quarlo::ui {
namespace {

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

CharAt char_at(std::string_view text, size_t at) {
  std::span<const uint8_t> b = bytes_of(text).subspan(at);
  size_t n = utf8::sequence_length(b);
  switch (n) {
    case 1: return {b[0], 1};
    case 2: return {uint32_t(b[0] & 0x1F) << 6 | (b[1] & 0x3F), 2};
    case 3: return {uint32_t(b[0] & 0x0F) << 12 | uint32_t(b[1] & 0x3F) << 6 | (b[2] & 0x3F), 3};
    case 4:
      return {uint32_t(b[0] & 0x07) << 18 | uint32_t(b[1] & 0x3F) << 12 | uint32_t(b[2] & 0x3F) << 6 | (b[3] & 0x3F),
              4};
    default: return {kReplacementChar, 1};
  }
}

size_t next_char(std::string_view text, size_t at) {
  size_t n = utf8::sequence_length(bytes_of(text).subspan(at));
  return at + (n ? n : 1);
}

size_t prev_char(std::string_view text, size_t at) {
  std::span<const uint8_t> b = bytes_of(text);
  for (size_t k = 1; k <= 4 && k <= at; ++k) {
    if (utf8::sequence_length(b.subspan(at - k, k)) == k) return at - k;
  }
  return at - 1;
}

bool is_scalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

size_t encode_char(uint32_t c, uint8_t* out) {
  if (c < 0x80) {
    out[0] = uint8_t(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = uint8_t(0xC0 | c >> 6);
    out[1] = uint8_t(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = uint8_t(0xE0 | c >> 12);
    out[1] = uint8_t(0x80 | (c >> 6 & 0x3F));
    out[2] = uint8_t(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = uint8_t(0xF0 | c >> 18);
  out[1] = uint8_t(0x80 | (c >> 12 & 0x3F));
  out[2] = uint8_t(0x80 | (c >> 6 & 0x3F));
  out[3] = uint8_t(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace quarlo::ui
