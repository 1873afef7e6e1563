#include "quarlo/net/codec.h"

#include <bit>

#include "quarlo/core/byte_order.h"
#include "quarlo/core/utf8.h"

namespace quarlo::net {

void Writer::grow(size_t n) {
  size_t want = out_.size() * 2;
  if (want < size_ + n) want = size_ + n;
  if (want < 64) want = 64;
  out_.resize(want);
}

Decoded<std::span<const uint8_t>> Reader::take(size_t n) {
  size_t end = pos_ + n;
  if (end < pos_) return codec_err("length");
  if (end > bytes_.size()) return codec_err("truncated");
  auto out = bytes_.subspan(pos_, n);
  pos_ = end;
  return out;
}

Decoded<bool> Reader::get_bool() {
  NET_TRY(b, get_u8());
  if (b > 1) return codec_err("bool");
  return b == 1;
}

Decoded<uint64_t> Reader::get_long_varint() {
  uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (pos_ >= bytes_.size()) return codec_err("truncated");
    uint8_t b = bytes_[pos_++];
    if (i == 9 && b > 1) return codec_err("varint overflow");
    value |= uint64_t{b & 0x7Fu} << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  return value;  // not reached: the tenth byte is 0 or 1
}

Decoded<uint32_t> Reader::get_u32() {
  NET_TRY(v, get_varint());
  if (v > 0xFFFFFFFFu) return codec_err("u32 overflow");
  return static_cast<uint32_t>(v);
}

Decoded<std::span<const uint8_t>> Reader::get_bytes() {
  NET_TRY(len, get_varint());
  if (len > kMaxRun) return codec_err("run too long");
  return take(static_cast<size_t>(len));
}

namespace {

// Plain ASCII, the usual run, is valid UTF-8 without looking at sequences.
bool valid_text(std::span<const uint8_t> run) {
  for (uint8_t b : run)
    if (b >= 0x80) return utf8::valid(run);
  return true;
}

}  // namespace

Decoded<std::string_view> Reader::get_long_text() {
  NET_TRY(run, get_bytes());
  if (!valid_text(run)) return codec_err("utf-8");
  return std::string_view(reinterpret_cast<const char*>(run.data()), run.size());
}

Decoded<std::string> Reader::get_str() {
  NET_TRY(text, get_text());
  return std::string(text);
}

Decoded<size_t> Reader::get_count() {
  NET_TRY(n, get_varint());
  if (n > left()) return codec_err("count exceeds message");
  return static_cast<size_t>(n);
}

std::span<const uint8_t> Reader::rest() {
  auto out = bytes_.subspan(pos_);
  pos_ = bytes_.size();
  return out;
}

}  // namespace quarlo::net
