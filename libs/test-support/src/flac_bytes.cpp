// flac_bytes.cpp: the stream info block (fixed 34 bytes, MD5 left zero: unchecked) and fixed-size frames
// whose header says "block size at the end, rate and depth from the stream info", each subframe of
// the constant kind, the header closed by its CRC-8 and the frame by its CRC-16.
#include "quarlo/testing/flac_bytes.h"

#include <cstddef>

namespace quarlo::testing {
namespace {

class Bits {
 public:
  void put(uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>(acc_ << 1 | ((value >> i) & 1));
      if (++filled_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        filled_ = 0;
      }
    }
  }
  void align() {
    while (filled_ != 0) put(0, 1);
  }
  std::vector<uint8_t>& bytes() { return out_; }

 private:
  std::vector<uint8_t> out_;
  uint8_t acc_ = 0;
  int filled_ = 0;
};

uint8_t crc8(const uint8_t* p, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = static_cast<uint8_t>(crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1);
  }
  return crc;
}

uint16_t crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x8005 : crc << 1);
  }
  return crc;
}

// The frame number in FLAC's UTF-8-like coding (numbers below 2^16 need at most three bytes).
void put_frame_number(Bits& b, uint64_t n) {
  if (n < 0x80) {
    b.put(n, 8);
  } else if (n < 0x800) {
    b.put(0xC0 | n >> 6, 8);
    b.put(0x80 | (n & 0x3F), 8);
  } else {
    b.put(0xE0 | n >> 12, 8);
    b.put(0x80 | (n >> 6 & 0x3F), 8);
    b.put(0x80 | (n & 0x3F), 8);
  }
}

}  // namespace

std::vector<uint8_t> flac_bytes(const FlacStream& s) {
  Bits b;
  for (char c : {'f', 'L', 'a', 'C'}) b.put(static_cast<uint8_t>(c), 8);
  b.put(1, 1);   // the last metadata block
  b.put(0, 7);   // STREAMINFO
  b.put(34, 24);
  b.put(s.block, 16);
  b.put(s.block, 16);
  b.put(0, 24);  // frame sizes unknown
  b.put(0, 24);
  b.put(s.sample_rate, 20);
  b.put(s.channels - 1, 3);
  b.put(s.bits - 1, 5);
  b.put(s.announced, 36);
  for (int i = 0; i < 16; ++i) b.put(0, 8);
  std::vector<uint8_t>& out = b.bytes();
  for (uint64_t f = 0; f < s.blocks; ++f) {
    const size_t start = out.size();
    b.put(0x3FFE, 14);  // sync
    b.put(0, 1);
    b.put(0, 1);        // fixed block size: numbered by frame
    b.put(0b0111, 4);   // block size - 1 in 16 bits after the number
    b.put(0b0000, 4);   // rate from the stream info
    b.put(s.channels - 1, 4);
    b.put(0b000, 3);    // bits per sample from the stream info
    b.put(0, 1);
    put_frame_number(b, f);
    b.put(s.block - 1, 16);
    b.put(crc8(out.data() + start, out.size() - start), 8);
    for (uint32_t c = 0; c < s.channels; ++c) {
      b.put(0, 8);  // padding bit, CONSTANT, no wasted bits
      b.put(static_cast<uint32_t>(s.value) & (s.bits == 32 ? 0xFFFFFFFFu : (1u << s.bits) - 1), static_cast<int>(s.bits));
    }
    b.align();
    b.put(crc16(out.data() + start, out.size() - start), 16);
  }
  return std::move(out);
}

}  // namespace quarlo::testing
