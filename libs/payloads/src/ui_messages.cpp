#include "quarlo/payloads/ui_messages.h"

#include "fixed_record.h"

namespace quarlo {

std::vector<uint8_t> encode_text_input_request(const TextInputRequest& r) {
  std::vector<uint8_t> out;
  PayloadWriter w(out);
  w.u8(r.wanted ? 1 : 0);
  if (!r.has_area) return out;
  w.zeros(3);
  w.i32(r.x);
  w.i32(r.y);
  w.i32(r.width);
  w.i32(r.height);
  w.zeros(4);
  return out;
}

std::array<uint8_t, EngineSettings::kSize> encode_engine_settings(const EngineSettings& s) { return s.bytes; }

Decoded<TextInputRequest> decode_text_input_request(std::span<const uint8_t> payload) {
  PayloadReader r(payload);
  TextInputRequest t;
  uint8_t wanted = 0;
  if (payload.size() == TextInputRequest::kShortSize && r.read(wanted)) {
    t.wanted = wanted != 0;
    return t;
  }
  if (auto size = expect_size(payload, TextInputRequest::kAreaSize); !size) return err(size.error());
  (void)(r.read(wanted) && r.skip(3) && r.read(t.x) && r.read(t.y) && r.read(t.width) &&
         r.read(t.height));  // cannot fall short: the size was checked
  t.wanted = wanted != 0;
  t.has_area = true;
  return t;
}

Decoded<EngineSettings> decode_engine_settings(std::span<const uint8_t> payload) {
  return read_fixed<EngineSettings>(payload, [](PayloadReader& r, EngineSettings& s) { return r.read(s.bytes); });
}

}  // namespace quarlo
