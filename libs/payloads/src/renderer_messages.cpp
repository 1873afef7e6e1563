#include "quarlo/payloads/renderer_messages.h"

#include "fixed_record.h"

namespace quarlo {

std::array<uint8_t, QualityReport::kSize> encode_quality_report(const QualityReport& r) { return {r.tier}; }

Decoded<QualityReport> decode_quality_report(std::span<const uint8_t> payload) {
  return read_fixed<QualityReport>(payload, [](PayloadReader& r, QualityReport& q) { return r.read(q.tier); });
}

}  // namespace quarlo
