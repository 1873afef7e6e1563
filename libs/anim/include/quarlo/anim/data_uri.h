// data_uri.h: base64 data URIs of glTF buffers, with a lenient reader of both base64 alphabets.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quarlo/core/result.h"

namespace quarlo::anim {

// `text` is the URI after "data:"; the header before the first comma must end with ";base64".
Result<std::vector<uint8_t>> decode_data_uri(std::string_view text);
// Skips '=' anywhere and ASCII whitespace (not vertical tab); leftover bits at the end are dropped.
Result<std::vector<uint8_t>> decode_base64(std::string_view payload);
// The 6-bit value of a character of the standard or the URL-safe alphabet.
std::optional<uint8_t> base64_value(uint8_t c);

}  // namespace quarlo::anim
