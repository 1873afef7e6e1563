#include "quarlo/payloads/app_messages.h"

#include "fixed_record.h"

namespace quarlo {

std::array<uint8_t, MaxFpsRequest::kSize> encode_max_fps_request(const MaxFpsRequest& r) {
  return write_fixed<MaxFpsRequest>([&](PayloadWriter& w) { w.u32(r.fps); });
}

std::array<uint8_t, SwitchRequest::kSize> encode_switch_request(const SwitchRequest& r) {
  return write_fixed<SwitchRequest>([&](PayloadWriter& w) {
    w.u8(r.on ? 1 : 0);
    w.zeros(3);
  });
}

Decoded<MaxFpsRequest> decode_max_fps_request(std::span<const uint8_t> payload) {
  return read_fixed<MaxFpsRequest>(payload, [](PayloadReader& r, MaxFpsRequest& m) { return r.read(m.fps); });
}

Decoded<SwitchRequest> decode_switch_request(std::span<const uint8_t> payload) {
  return read_fixed<SwitchRequest>(payload, [](PayloadReader& r, SwitchRequest& s) {
    uint8_t on = 0;
    bool whole = r.read(on) && r.skip(3);
    s.on = on != 0;
    return whole;
  });
}

}  // namespace quarlo
