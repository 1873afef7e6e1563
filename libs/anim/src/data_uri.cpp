// data_uri.cpp: data URI payloads. Decoding keeps a 32-bit accumulator and emits a byte whenever eight
// bits are waiting, so padding, line breaks and mixed alphabets need no special cases.
#include "quarlo/anim/data_uri.h"

#include <fmt/format.h>

#include "quarlo/core/quoted_name.h"

namespace quarlo::anim {

std::optional<uint8_t> base64_value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0' + 52);
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return std::nullopt;
}

Result<std::vector<uint8_t>> decode_base64(std::string_view payload) {
  std::vector<uint8_t> out;
  out.reserve(payload.size() / 4 * 3);
  uint32_t bits = 0;
  int n = 0;
  for (char ch : payload) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c == '=' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') continue;
    std::optional<uint8_t> v = base64_value(c);
    if (!v) return err(fmt::format("a base64 data URI with {}", quoted_char(static_cast<char32_t>(c))));
    bits = (bits << 6) | *v;
    n += 6;
    if (n >= 8) {
      n -= 8;
      out.push_back(static_cast<uint8_t>(bits >> n));
      bits &= (1u << n) - 1;
    }
  }
  return out;
}

Result<std::vector<uint8_t>> decode_data_uri(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return err("a data URI without a comma");
  const std::string_view header = text.substr(0, comma);
  constexpr std::string_view suffix = ";base64";
  if (header.size() < suffix.size() || header.substr(header.size() - suffix.size()) != suffix)
    return err(fmt::format("a data URI that is not base64 ({})", header));
  return decode_base64(text.substr(comma + 1));
}

}  // namespace quarlo::anim
