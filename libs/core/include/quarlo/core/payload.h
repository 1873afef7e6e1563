// payload.h: the little-endian writer and reader every bus payload and binary record is built with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarlo/core/result.h"

namespace quarlo {

// Names an asset in the assets plugin's registry.
struct AssetHandle {
  uint32_t index = 0;       // registry slot
  uint32_t generation = 0;  // the slot's reuse count
  friend bool operator==(const AssetHandle&, const AssetHandle&) = default;
};

// Why a payload did not decode: a static text naming what failed ("short payload", "trailing bytes",
// "path not UTF-8", ...). Code branches on success, never on the text.
struct PayloadError {
  std::string_view reason;
};
// What every decoder of the message catalogue answers.
template <class T>
using Decoded = Result<T, PayloadError>;

// Writes fields little-endian, back to back, either appended to a growing buffer the caller owns or
// into storage sized beforehand (a fixed record, a drafted bus message). Texts and byte strings carry
// a u32 length first, so none may reach 4 GiB; writing past sized storage is a programming error.
class PayloadWriter {
 public:
  explicit PayloadWriter(std::vector<uint8_t>& out) : grow_(&out) {}
  explicit PayloadWriter(std::span<uint8_t> storage) : fixed_(storage) {}
  void u8(uint8_t v) { *room(1) = v; }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void u64(uint64_t v);
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v);
  void f64(double v);
  void raw(std::span<const uint8_t> bytes);  // no length in front
  void zeros(size_t n);                      // reserved bytes
  void string(std::string_view text);
  void bytes(std::span<const uint8_t> bytes);
  void handle(AssetHandle h);
  // Bytes written into sized storage so far (the whole buffer's size when appending).
  size_t position() const { return grow_ ? grow_->size() : pos_; }
  // True once sized storage is exactly full.
  bool full() const { return !grow_ && pos_ == fixed_.size(); }

 private:
  uint8_t* room(size_t n);

  std::vector<uint8_t>* grow_ = nullptr;  // appending; null when filling `fixed_`
  std::span<uint8_t> fixed_;
  size_t pos_ = 0;  // into `fixed_`
};

// Reads a byte slice from position 0. A read that does not fit answers none (or false) and leaves the
// position.
class PayloadReader {
 public:
  explicit PayloadReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::optional<std::span<const uint8_t>> take(size_t n);
  std::optional<uint8_t> u8();
  std::optional<uint16_t> u16();
  std::optional<uint32_t> u32();
  std::optional<uint64_t> u64();
  std::optional<int32_t> i32();
  std::optional<float> f32();
  std::optional<double> f64();
  std::optional<AssetHandle> handle();
  std::optional<std::string_view> string();  // none on a short payload or text that is not UTF-8
  std::optional<std::span<const uint8_t>> bytes();
  // Field-into-record forms for fixed layouts: false when the field does not fit, chained with &&.
  bool read(uint8_t& v) { return assign(v, u8()); }
  bool read(uint16_t& v) { return assign(v, u16()); }
  bool read(uint32_t& v) { return assign(v, u32()); }
  bool read(uint64_t& v) { return assign(v, u64()); }
  bool read(int32_t& v) { return assign(v, i32()); }
  bool read(float& v) { return assign(v, f32()); }
  bool read(double& v) { return assign(v, f64()); }
  bool read(std::span<uint8_t> out);  // exactly out.size() raw bytes
  bool skip(size_t n) { return take(n).has_value(); }
  size_t position() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }

 private:
  template <class T>
  static bool assign(T& v, std::optional<T> got) {
    if (got) v = *got;
    return got.has_value();
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// The check every fixed-size record's decoder starts with: the payload is exactly `size` bytes.
[[nodiscard]] Result<void, PayloadError> expect_size(std::span<const uint8_t> payload, size_t size);

}  // namespace quarlo
