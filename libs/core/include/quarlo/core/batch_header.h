// batch_header.h: the 12-byte header of a batched bus payload: {u16 version, u16 reserved, u32
// endpoint, u32 count}, little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "quarlo/core/byte_order.h"

namespace quarlo {

struct BatchHeader {
  static constexpr size_t kSize = 12;
  static constexpr uint16_t kVersion = 1;

  uint16_t version = kVersion;
  uint16_t reserved = 0;  // 0 when written; never read
  uint32_t endpoint = 0;  // the endpoint the batch belongs to
  uint32_t count = 0;     // records as written; readers use the body's own count

  static BatchHeader make(uint32_t endpoint, uint32_t count) { return {kVersion, 0, endpoint, count}; }

  std::array<uint8_t, kSize> bytes() const {
    std::array<uint8_t, kSize> out{};
    le::store_u16(out.data(), version);
    le::store_u16(out.data() + 2, reserved);
    le::store_u32(out.data() + 4, endpoint);
    le::store_u32(out.data() + 8, count);
    return out;
  }

  // None when fewer than 12 bytes are present.
  static std::optional<BatchHeader> read(std::span<const uint8_t> payload) {
    if (payload.size() < kSize) return std::nullopt;
    return BatchHeader{le::load_u16(payload.data()), le::load_u16(payload.data() + 2), le::load_u32(payload.data() + 4),
                       le::load_u32(payload.data() + 8)};
  }
};

}  // namespace quarlo
