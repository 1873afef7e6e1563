#include "quarlo/payloads/renderer_messages.h"

#include "fixed_record.h"

namespace quarlo {

std::array<uint8_t, QualityReport::kSize> encode_quality_report(const QualityReport& r) { return {r.tier}; }

Decoded<QualityReport> decode_quality_report(std::span<const uint8_t> payload) {
  return read_fixed<QualityReport>(payload, [](PayloadReader& r, QualityReport& q) { return r.read(q.tier); });
}

std::array<uint8_t, ScreenshotDone::kSize> encode_screenshot_done(const ScreenshotDone& d) {
  return write_fixed<ScreenshotDone>([&](PayloadWriter& w) {
    w.u8(d.written ? 1 : 0);
    w.zeros(3);
    w.u32(d.width);
    w.u32(d.height);
  });
}

Decoded<ScreenshotDone> decode_screenshot_done(std::span<const uint8_t> payload) {
  return read_fixed<ScreenshotDone>(payload, [](PayloadReader& r, ScreenshotDone& d) {
    uint8_t ok = 0;
    bool whole = r.read(ok) && r.skip(3) && r.read(d.width) && r.read(d.height);
    d.written = ok != 0;
    return whole;
  });
}

}  // namespace quarlo
