// siphash.h: SipHash-1-3, streaming, with a 128-bit key (zero by default).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarlo {

// Feed bytes with `update` in any split; `finish` gives the 64-bit hash of everything fed.
class SipHash13 {
 public:
  explicit SipHash13(uint64_t k0 = 0, uint64_t k1 = 0);
  void update(const void* data, size_t size);
  void update(std::string_view text) { update(text.data(), text.size()); }
  [[nodiscard]] uint64_t finish() const;

 private:
  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;   // bytes not yet compressed, little-endian in the low bits
  size_t tail_len_ = 0; // 0..7
  uint64_t total_ = 0;  // bytes fed so far
};

[[nodiscard]] uint64_t siphash13(std::string_view data, uint64_t k0 = 0, uint64_t k1 = 0);

}  // namespace quarlo
