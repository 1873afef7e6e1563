// codec.h: the append-only byte writer and bounds-checked reader of every network format, and CodecError.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/core/byte_order.h"
#include "quarlo/core/result.h"

// Inside a function returning a Result<_, CodecError>: reads `expr` into `var` or returns its error.
#define NET_TRY(var, expr)                                    \
  auto var##_r = (expr);                                      \
  if (!var##_r) return ::quarlo::Err<::quarlo::net::CodecError>{var##_r.error()}; \
  auto var = std::move(*var##_r)

namespace quarlo::net {

// A decode failure: a static kind naming what failed, printed as "malformed message: {kind}".
struct CodecError {
  const char* kind = "";  // static text, never owned
  std::string text() const { return std::string("malformed message: ") + kind; }
  friend bool operator==(const CodecError& a, const CodecError& b) { return std::string_view(a.kind) == b.kind; }
};

template <class T>
using Decoded = Result<T, CodecError>;

inline Err<CodecError> codec_err(const char* kind) { return Err<CodecError>{CodecError{kind}}; }

constexpr size_t kMaxRun = size_t{1} << 20;  // longest byte run or string a reader accepts
constexpr size_t kShortRun = 15;  // runs up to this long are copied byte by byte

// Appends; writing cannot fail. Take the bytes out with `take_bytes` when done. The bytes are written
// through a cursor into room made ahead (the vector is kept larger than what was written), so a put is a
// bounds check and a store, not a vector growth check per byte.
class Writer {
 public:
  Writer() { out_.resize(64); }
  void put_u8(uint8_t v) {
    *room(1) = v;
    size_ += 1;
  }
  void put_bool(bool v) { put_u8(v ? 1 : 0); }
  void put_varint(uint64_t v) {  // minimal LEB128
    uint8_t* p = room(10);
    if (v < 0x80) {  // one-byte fast path
      *p = static_cast<uint8_t>(v);
      size_ += 1;
      return;
    }
    size_t n = 0;
    while (v >= 0x80) {
      p[n++] = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    p[n++] = static_cast<uint8_t>(v);
    size_ += n;
  }
  void put_zigzag(int64_t v) { put_varint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
  void put_u64(uint64_t v) {  // 8 bytes little-endian
    uint8_t* p = room(8);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &v, 8);
    } else {
      le::store_u64(p, v);
    }
    size_ += 8;
  }
  void put_f64(double v) { put_u64(std::bit_cast<uint64_t>(v)); }  // the bit pattern, little-endian
  void put_bytes(std::span<const uint8_t> bytes) {  // varint length, then the bytes
    put_varint(bytes.size());
    put_raw(bytes);
  }
  void put_str(std::string_view text) {
    put_bytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  void put_raw(std::span<const uint8_t> bytes) {
    const size_t n = bytes.size();
    uint8_t* p = room(n);
    if (n <= kShortRun) {  // keys and short strings: bytes one by one beat a library call
      for (size_t i = 0; i < n; ++i) p[i] = bytes[i];
    } else {
      std::memcpy(p, bytes.data(), n);
    }
    size_ += n;
  }

  size_t size() const { return size_; }
  std::span<const uint8_t> bytes() const { return {out_.data(), size_}; }
  std::vector<uint8_t> take_bytes() {
    out_.resize(size_);
    size_ = 0;
    return std::move(out_);
  }
  void clear() { size_ = 0; }

 private:
  // Where the next `n` bytes go; the room past what was written grows by doubling.
  uint8_t* room(size_t n) {
    if (out_.size() - size_ < n) grow(n);
    return out_.data() + size_;
  }
  void grow(size_t n);

  std::vector<uint8_t> out_;  // the bytes written are the first `size_`; the rest is room
  size_t size_ = 0;
};

// Reads forward over a borrowed message. After a failure the caller abandons the decode.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  Decoded<std::span<const uint8_t>> take(size_t n);
  Decoded<uint8_t> get_u8() {
    if (pos_ >= bytes_.size()) return Err<CodecError>{CodecError{"truncated"}};
    return bytes_[pos_++];
  }
  Decoded<bool> get_bool();
  Decoded<uint64_t> get_varint() {
    if (pos_ < bytes_.size() && bytes_[pos_] < 0x80) return uint64_t{bytes_[pos_++]};  // one-byte fast path
    return get_long_varint();
  }

  Decoded<int64_t> get_zigzag() {
    NET_TRY(u, get_varint());
    return static_cast<int64_t>((u >> 1) ^ (0 - (u & 1)));
  }
  Decoded<uint32_t> get_u32();
  Decoded<uint64_t> get_u64() {
    if (left() < 8) return Err<CodecError>{CodecError{"truncated"}};
    uint64_t v;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, bytes_.data() + pos_, 8);
    } else {
      v = le::load_u64(bytes_.data() + pos_);
    }
    pos_ += 8;
    return v;
  }
  Decoded<double> get_f64() {
    NET_TRY(v, get_u64());
    return std::bit_cast<double>(v);
  }
  Decoded<std::span<const uint8_t>> get_bytes();
  Decoded<std::string> get_str();
  // A string as `get_str` reads it, viewed in the message. Inline for the usual short ASCII run.
  Decoded<std::string_view> get_text() {
    if (std::endian::native == std::endian::little && left() > 8) {
      const size_t n = bytes_[pos_];
      if (n <= 8) {  // a one-byte length and a run of up to 8 bytes, checked as one word
        const uint8_t* p = bytes_.data() + pos_ + 1;
        uint64_t word;
        std::memcpy(&word, p, 8);
        const uint64_t in_run = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
        if ((word & in_run & 0x8080808080808080u) == 0) {  // every byte of the run is ASCII
          pos_ += 1 + n;
          return std::string_view(reinterpret_cast<const char*>(p), n);
        }
      }
    }
    return get_long_text();
  }
  Decoded<size_t> get_count();  // at most the bytes left
  std::span<const uint8_t> rest();
  bool at_end() const { return pos_ >= bytes_.size(); }
  size_t left() const { return bytes_.size() - pos_; }
  size_t position() const { return pos_; }

 private:
  Decoded<uint64_t> get_long_varint();
  Decoded<std::string_view> get_long_text();

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;  // 0 <= pos_ <= bytes_.size()
};

}  // namespace quarlo::net
