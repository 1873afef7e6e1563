// embedded_fonts.cpp: spans over the byte arrays the build generates from the installed font files.
#include "quarlo/text/embedded_fonts.h"

#include <cstddef>

extern const unsigned char quarlo_text_inter_regular[];
extern const std::size_t quarlo_text_inter_regular_size;
extern const unsigned char quarlo_text_inter_bold[];
extern const std::size_t quarlo_text_inter_bold_size;

namespace quarlo::text {

std::span<const uint8_t> embedded_regular_font() {
  return {reinterpret_cast<const uint8_t*>(quarlo_text_inter_regular), quarlo_text_inter_regular_size};
}

std::span<const uint8_t> embedded_bold_font() {
  return {reinterpret_cast<const uint8_t*>(quarlo_text_inter_bold), quarlo_text_inter_bold_size};
}

}  // namespace quarlo::text
