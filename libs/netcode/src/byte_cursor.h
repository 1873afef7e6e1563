// byte_cursor.h: bounds-checked little-endian reading and writing over a fixed buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "quarlo/core/byte_order.h"
#include "quarlo/core/check.h"

namespace quarlo::netcode {

// Reads past the end leave `ok` false and return zeros; callers check `ok` once at the end.
struct ByteIn {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  bool ok = true;

  bool has(size_t n) {
    if (bytes.size() - at < n) ok = false;
    return ok;
  }
  uint8_t u8() { return has(1) ? bytes[at++] : 0; }
  uint16_t u16() { return has(2) ? (at += 2, le::load_u16(&bytes[at - 2])) : 0; }
  uint32_t u32() { return has(4) ? (at += 4, le::load_u32(&bytes[at - 4])) : 0; }
  uint64_t u64() { return has(8) ? (at += 8, le::load_u64(&bytes[at - 8])) : 0; }
  void copy(uint8_t* out, size_t n) {
    if (has(n)) std::memcpy(out, &bytes[at], n), at += n;
    else std::memset(out, 0, n);
  }
};

// Writes never pass the end: running out is a programming error (every layout here has a fixed size).
struct ByteOut {
  std::span<uint8_t> bytes;
  size_t at = 0;

  uint8_t* take(size_t n) {
    QUARLO_CHECK(bytes.size() - at >= n, "write fits its buffer");
    at += n;
    return &bytes[at - n];
  }
  void u8(uint8_t v) { *take(1) = v; }
  void u16(uint16_t v) { le::store_u16(take(2), v); }
  void u32(uint32_t v) { le::store_u32(take(4), v); }
  void u64(uint64_t v) { le::store_u64(take(8), v); }
  void copy(const uint8_t* from, size_t n) { std::memcpy(take(n), from, n); }
};

}  // namespace quarlo::netcode
