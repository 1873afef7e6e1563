// SipHash-1-3: one compression round per 8-byte word and three finalisation rounds. Words are read
// little-endian byte by byte, so the result does not depend on the host's byte order.
#include "quarlo/core/siphash.h"

namespace quarlo {
namespace {

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
  v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}

inline uint64_t load_le64(const unsigned char* p) {
  uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
  return w;
}

}  // namespace

SipHash13::SipHash13(uint64_t k0, uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ull),
      v1_(k1 ^ 0x646f72616e646f6dull),
      v2_(k0 ^ 0x6c7967656e657261ull),
      v3_(k1 ^ 0x7465646279746573ull) {}

void SipHash13::update(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  total_ += size;
  auto compress = [this](uint64_t m) {
    v3_ ^= m;
    sip_round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
  };
  auto push_byte = [&](unsigned char b) {
    tail_ |= static_cast<uint64_t>(b) << (8 * tail_len_);
    if (++tail_len_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  };
  // finish a partial word byte by byte, then whole words straight from the input, then the rest
  size_t i = 0;
  while (tail_len_ != 0 && i < size) push_byte(p[i++]);
  for (; i + 8 <= size; i += 8) compress(load_le64(p + i));
  for (; i < size; ++i) push_byte(p[i]);
}

uint64_t SipHash13::finish() const {
  uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  uint64_t last = tail_ | ((total_ & 0xff) << 56);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t siphash13(std::string_view data, uint64_t k0, uint64_t k1) {
  SipHash13 h(k0, k1);
  h.update(data);
  return h.finish();
}

}  // namespace quarlo
