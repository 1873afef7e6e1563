#include "quarlo/core/utf8.h"

namespace quarlo::utf8 {
namespace {

// Length of the well-formed sequence at `p` (1..4), or 0 with `*bad` set to how many bytes form the
// maximal ill-formed prefix (at least 1).
size_t sequence_at(const uint8_t* p, size_t left, size_t* bad) {
  uint8_t b = p[0];
  if (b < 0x80) return 1;
  size_t len;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  for (size_t i = 1; i < len; ++i) {
    uint8_t lo_i = i == 1 ? lo : 0x80, hi_i = i == 1 ? hi : 0xBF;
    if (i >= left || p[i] < lo_i || p[i] > hi_i) {
      *bad = i;
      return 0;
    }
  }
  return len;
}

}  // namespace

bool valid(std::span<const uint8_t> bytes) {
  size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    size_t n = sequence_at(bytes.data() + i, bytes.size() - i, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

size_t sequence_length(std::span<const uint8_t> bytes) {
  size_t bad = 0;
  return bytes.empty() ? 0 : sequence_at(bytes.data(), bytes.size(), &bad);
}

std::string decode_lossy(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    size_t n = sequence_at(bytes.data() + i, bytes.size() - i, &bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
      continue;
    }
    out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
    i += n;
  }
  return out;
}

size_t floor_boundary(std::string_view text, size_t max_bytes) {
  if (max_bytes >= text.size()) return text.size();
  size_t cut = max_bytes;
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace quarlo::utf8
