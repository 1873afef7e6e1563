#include "quarlo/core/payload.h"

#include <bit>
#include <cstring>

#include "quarlo/core/byte_order.h"
#include "quarlo/core/check.h"
#include "quarlo/core/utf8.h"

namespace quarlo {

uint8_t* PayloadWriter::room(size_t n) {
  if (grow_) {
    size_t at = grow_->size();
    grow_->resize(at + n);
    return grow_->data() + at;
  }
  QUARLO_CHECK(n <= fixed_.size() - pos_, "payload written past its sized storage");
  uint8_t* p = fixed_.data() + pos_;
  pos_ += n;
  return p;
}

void PayloadWriter::u16(uint16_t v) { le::store_u16(room(2), v); }
void PayloadWriter::u32(uint32_t v) { le::store_u32(room(4), v); }
void PayloadWriter::u64(uint64_t v) { le::store_u64(room(8), v); }
void PayloadWriter::f32(float v) { le::store_f32(room(4), v); }
void PayloadWriter::f64(double v) { le::store_f64(room(8), v); }

void PayloadWriter::raw(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
}

void PayloadWriter::zeros(size_t n) {
  if (n > 0) std::memset(room(n), 0, n);
}

void PayloadWriter::string(std::string_view text) {
  bytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void PayloadWriter::bytes(std::span<const uint8_t> bytes) {
  QUARLO_CHECK(bytes.size() <= UINT32_MAX, "payload field above 4 GiB");
  u32(static_cast<uint32_t>(bytes.size()));
  raw(bytes);
}

void PayloadWriter::handle(AssetHandle h) {
  u32(h.index);
  u32(h.generation);
}

std::optional<std::span<const uint8_t>> PayloadReader::take(size_t n) {
  if (n > remaining()) return std::nullopt;
  auto out = bytes_.subspan(pos_, n);
  pos_ += n;
  return out;
}

std::optional<uint8_t> PayloadReader::u8() {
  auto b = take(1);
  if (!b) return std::nullopt;
  return (*b)[0];
}

std::optional<uint16_t> PayloadReader::u16() {
  auto b = take(2);
  if (!b) return std::nullopt;
  return le::load_u16(b->data());
}

std::optional<uint32_t> PayloadReader::u32() {
  auto b = take(4);
  if (!b) return std::nullopt;
  return le::load_u32(b->data());
}

std::optional<uint64_t> PayloadReader::u64() {
  auto b = take(8);
  if (!b) return std::nullopt;
  return le::load_u64(b->data());
}

std::optional<int32_t> PayloadReader::i32() {
  auto v = u32();
  if (!v) return std::nullopt;
  return static_cast<int32_t>(*v);
}

std::optional<float> PayloadReader::f32() {
  auto v = u32();
  if (!v) return std::nullopt;
  return std::bit_cast<float>(*v);
}

std::optional<double> PayloadReader::f64() {
  auto v = u64();
  if (!v) return std::nullopt;
  return std::bit_cast<double>(*v);
}

std::optional<AssetHandle> PayloadReader::handle() {
  auto b = take(8);
  if (!b) return std::nullopt;
  return AssetHandle{le::load_u32(b->data()), le::load_u32(b->data() + 4)};
}

bool PayloadReader::read(std::span<uint8_t> out) {
  auto b = take(out.size());
  if (!b) return false;
  if (!out.empty()) std::memcpy(out.data(), b->data(), out.size());
  return true;
}

std::optional<std::span<const uint8_t>> PayloadReader::bytes() {
  size_t start = pos_;
  auto n = u32();
  if (!n) return std::nullopt;
  auto b = take(*n);
  if (!b) pos_ = start;
  return b;
}

std::optional<std::string_view> PayloadReader::string() {
  size_t start = pos_;
  auto b = bytes();
  if (!b || !utf8::valid(*b)) {
    pos_ = start;
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(b->data()), b->size());
}

Result<void, PayloadError> expect_size(std::span<const uint8_t> payload, size_t size) {
  if (payload.size() < size) return err(PayloadError{"short payload"});
  if (payload.size() > size) return err(PayloadError{"trailing bytes"});
  return {};
}

}  // namespace quarlo
