// utf8.h: UTF-8 checks shared by the payload codecs: validity, lossy decoding, character boundaries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quarlo::utf8 {

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid(std::span<const uint8_t> bytes);
inline bool valid(std::string_view text) {
  return valid(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Length (1..4) of the well-formed character that starts `bytes`; 0 when it is ill-formed or empty.
size_t sequence_length(std::span<const uint8_t> bytes);

// The bytes as text, each ill-formed sequence (its maximal invalid prefix) replaced by U+FFFD.
std::string decode_lossy(std::span<const uint8_t> bytes);

// The largest cut <= `max_bytes` that does not split a character of the (valid UTF-8) `text`.
size_t floor_boundary(std::string_view text, size_t max_bytes);

}  // namespace quarlo::utf8
