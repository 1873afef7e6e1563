// upper_case.cpp: one-to-one mappings from utf8proc, one-to-many from the generated special table.
#include "quarlo/ui_components/shared/upper_case.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace quarlo::ui {
namespace {

struct SpecialUpper {
  uint32_t code;
  std::array<uint32_t, 3> upper;  // trailing zeros unused
};

constexpr SpecialUpper kSpecial[] = {
#include "special_upper.inc"
};

void append(std::string& out, utf8proc_int32_t c) {
  utf8proc_uint8_t buf[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(c, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

}  // namespace

std::string upper_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0) {
      out.push_back(static_cast<char>(*p));
      ++p;
      --left;
      continue;
    }
    p += n;
    left -= n;
    const auto* hit = std::lower_bound(std::begin(kSpecial), std::end(kSpecial), static_cast<uint32_t>(c),
                                       [](const SpecialUpper& s, uint32_t code) { return s.code < code; });
    if (hit != std::end(kSpecial) && hit->code == static_cast<uint32_t>(c)) {
      for (uint32_t u : hit->upper)
        if (u != 0) append(out, static_cast<utf8proc_int32_t>(u));
    } else {
      append(out, utf8proc_toupper(c));
    }
  }
  return out;
}

}  // namespace quarlo::ui
