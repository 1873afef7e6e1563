// varint.h: LEB128 integers and a bounds-checked reader for channel packets.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quarlo::netcode {

inline void put_varint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

inline size_t varint_size(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) v >>= 7, ++n;
  return n;
}

// Every read fails (false) past the end or on a varint longer than ten bytes.
struct VarIn {
  std::span<const uint8_t> bytes;
  size_t at = 0;

  bool done() const { return at == bytes.size(); }
  bool u8(uint8_t& v) {
    if (at >= bytes.size()) return false;
    v = bytes[at++];
    return true;
  }
  bool varint(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (at >= bytes.size()) return false;
      uint8_t b = bytes[at++];
      if (shift == 63 && b > 1) return false;
      v |= uint64_t{b & 0x7fu} << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool take(size_t n, std::span<const uint8_t>& out) {
    if (bytes.size() - at < n) return false;
    out = bytes.subspan(at, n);
    at += n;
    return true;
  }
};

}  // namespace quarlo::netcode
