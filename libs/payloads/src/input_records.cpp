#include "quarlo/payloads/input_records.h"

#include <algorithm>
#include <cstring>

#include "quarlo/core/utf8.h"
#include "fixed_record.h"

namespace quarlo {
namespace {

// Copies the longest prefix of `text` that fits `dest` and ends on a character boundary; its length.
uint8_t copy_cut(std::string_view text, std::span<uint8_t> dest) {
  size_t n = utf8::floor_boundary(text, dest.size());
  std::memcpy(dest.data(), text.data(), n);
  return static_cast<uint8_t>(n);
}

// The first min(len, capacity) bytes as text; empty when they are not valid UTF-8.
std::string_view used_text(std::span<const uint8_t> bytes, uint8_t len) {
  auto used = bytes.first(std::min<size_t>(len, bytes.size()));
  if (!utf8::valid(used)) return {};
  return {reinterpret_cast<const char*>(used.data()), used.size()};
}

}  // namespace

TextEvent TextEvent::make(std::string_view chunk) {
  TextEvent e;
  e.len = copy_cut(chunk, e.bytes);
  return e;
}

std::string_view TextEvent::text() const { return used_text(bytes, len); }

GamepadEvent GamepadEvent::make(uint32_t id, std::string_view name) {
  GamepadEvent e;
  e.id = id;
  e.name_len = copy_cut(name, e.name_bytes);
  return e;
}

std::string_view GamepadEvent::name() const { return used_text(name_bytes, name_len); }

std::array<uint8_t, TextEvent::kSize> encode_text_event(const TextEvent& event) {
  return write_fixed<TextEvent>([&](PayloadWriter& w) {
    w.u8(event.len);
    w.raw(event.bytes);
  });
}

std::array<uint8_t, GamepadEvent::kSize> encode_gamepad_event(const GamepadEvent& event) {
  return write_fixed<GamepadEvent>([&](PayloadWriter& w) {
    w.u32(event.id);
    w.u8(event.name_len);
    w.zeros(3);
    w.raw(event.name_bytes);
  });
}

Decoded<TextEvent> decode_text_event(std::span<const uint8_t> payload) {
  return read_fixed<TextEvent>(payload, [](PayloadReader& r, TextEvent& e) { return r.read(e.len) && r.read(e.bytes); });
}

Decoded<GamepadEvent> decode_gamepad_event(std::span<const uint8_t> payload) {
  return read_fixed<GamepadEvent>(payload, [](PayloadReader& r, GamepadEvent& e) {
    return r.read(e.id) && r.read(e.name_len) && r.skip(3) && r.read(e.name_bytes);
  });
}

}  // namespace quarlo
