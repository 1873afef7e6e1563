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

std::array<uint8_t, RecordFrame::kSize> encode_record_frame(const RecordFrame& f) {
  return write_fixed<RecordFrame>([&](PayloadWriter& w) {
    w.u64(f.frame);
    w.f64(f.time);
  });
}

Decoded<RecordFrame> decode_record_frame(std::span<const uint8_t> payload) {
  return read_fixed<RecordFrame>(payload, [](PayloadReader& r, RecordFrame& f) { return r.read(f.frame) && r.read(f.time); });
}

std::array<uint8_t, RecordDone::kSize> encode_record_done(const RecordDone& d) {
  return write_fixed<RecordDone>([&](PayloadWriter& w) {
    w.u8(d.written ? 1 : 0);
    w.zeros(3);
    for (uint32_t v : {d.frames, d.dropped, d.width, d.height}) w.u32(d.written ? v : 0);
  });
}

Decoded<RecordDone> decode_record_done(std::span<const uint8_t> payload) {
  return read_fixed<RecordDone>(payload, [](PayloadReader& r, RecordDone& d) {
    uint8_t ok = 0;
    bool whole = r.read(ok) && r.skip(3) && r.read(d.frames) && r.read(d.dropped) && r.read(d.width) && r.read(d.height);
    d.written = ok != 0;
    return whole;
  });
}

}  // namespace quarlo
