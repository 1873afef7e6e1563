// embedded_fonts.h: the faces built into the executable: Inter Regular (font id 0) and Inter Bold (1).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quarlo::text {

std::span<const uint8_t> embedded_regular_font();
std::span<const uint8_t> embedded_bold_font();

// Owned copies, the form GlyphCache::add_font takes.
inline std::vector<uint8_t> embedded_regular_font_bytes() {
  auto s = embedded_regular_font();
  return {s.begin(), s.end()};
}
inline std::vector<uint8_t> embedded_bold_font_bytes() {
  auto s = embedded_bold_font();
  return {s.begin(), s.end()};
}

}  // namespace quarlo::text
