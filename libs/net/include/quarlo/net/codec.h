// codec.h: the append-only byte writer and bounds-checked reader of every network format, and CodecError.
#pragma once

#include <bit>
#include <cstdint>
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

// Appends; writing cannot fail. Take the bytes out with `take_bytes` when done.
class Writer {
 public:
  Writer() { out_.reserve(64); }
  void put_u8(uint8_t v) { out_.push_back(v); }
  void put_bool(bool v) { out_.push_back(v ? 1 : 0); }
  void put_varint(uint64_t v) {  // minimal LEB128
    if (v < 0x80) {
      out_.push_back(static_cast<uint8_t>(v));  // one-byte fast path
      return;
    }
    put_long_varint(v);
  }
  void put_zigzag(int64_t v) { put_varint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
  void put_u64(uint64_t v) {  // 8 bytes little-endian
    size_t at = out_.size();
    out_.resize(at + 8);
    le::store_u64(out_.data() + at, v);
  }
  void put_f64(double v) { put_u64(std::bit_cast<uint64_t>(v)); }  // the bit pattern, little-endian
  void put_bytes(std::span<const uint8_t> bytes);  // varint length, then the bytes
  void put_str(std::string_view text);
  void put_raw(std::span<const uint8_t> bytes) {
    if (bytes.size() <= kShortRun) {  // keys and short strings: bytes one by one beat a library call
      for (uint8_t b : bytes) out_.push_back(b);
      return;
    }
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }

  size_t size() const { return out_.size(); }
  const std::vector<uint8_t>& bytes() const { return out_; }
  std::vector<uint8_t> take_bytes() { return std::move(out_); }
  void clear() { out_.clear(); }

 private:
  void put_long_varint(uint64_t v);

  std::vector<uint8_t> out_;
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
    uint64_t v = le::load_u64(bytes_.data() + pos_);
    pos_ += 8;
    return v;
  }
  Decoded<double> get_f64() {
    NET_TRY(v, get_u64());
    return std::bit_cast<double>(v);
  }
  Decoded<std::span<const uint8_t>> get_bytes();
  Decoded<std::string> get_str();
  Decoded<std::string_view> get_text();  // a string as `get_str` reads it, viewed in the message
  Decoded<size_t> get_count();  // at most the bytes left
  std::span<const uint8_t> rest();
  bool at_end() const { return pos_ >= bytes_.size(); }
  size_t left() const { return bytes_.size() - pos_; }
  size_t position() const { return pos_; }

 private:
  Decoded<uint64_t> get_long_varint();

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;  // 0 <= pos_ <= bytes_.size()
};

}  // namespace quarlo::net
