// input_records.h: the fixed-size text and gamepad-connection records of the platform.* family.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "quarlo/core/payload.h"

namespace quarlo {

// platform.text, 32 bytes: a length byte, then up to 31 bytes of UTF-8, zero-filled after it. Longer
// typed text travels as several records, each cut at a character boundary.
struct TextEvent {
  static constexpr std::string_view kKind = "platform.text";
  static constexpr size_t kSize = 32;
  static constexpr size_t kMaxBytes = 31;
  uint8_t len = 0;                   // text bytes used; a larger value reads as 31
  std::array<uint8_t, 31> bytes{};   // UTF-8, zero after `len`

  // `chunk` (at most 31 bytes; longer is cut at a character boundary) as a record.
  static TextEvent make(std::string_view chunk);
  // The first min(len, 31) bytes; empty when they are not valid UTF-8.
  std::string_view text() const;
};

// platform.gamepad_connected, 56 bytes: u32 id, u8 name length, 3 zero bytes, 48 name bytes.
// (platform.gamepad_disconnected carries the u32 id alone.)
struct GamepadEvent {
  static constexpr std::string_view kKind = "platform.gamepad_connected";
  static constexpr size_t kSize = 56;
  static constexpr size_t kMaxName = 48;
  uint32_t id = 0;                     // the gamepad's id for the run
  uint8_t name_len = 0;                // name bytes used; a larger value reads as 48
  std::array<uint8_t, 48> name_bytes{};  // UTF-8, zero after `name_len`

  // The name cut to at most 48 bytes, stepping back to a character boundary.
  static GamepadEvent make(uint32_t id, std::string_view name);
  // The first min(name_len, 48) bytes; empty when they are not valid UTF-8.
  std::string_view name() const;
};

std::array<uint8_t, TextEvent::kSize> encode_text_event(const TextEvent& event);
std::array<uint8_t, GamepadEvent::kSize> encode_gamepad_event(const GamepadEvent& event);

// Each fails unless the payload is exactly the record's size.
Decoded<TextEvent> decode_text_event(std::span<const uint8_t> payload);
Decoded<GamepadEvent> decode_gamepad_event(std::span<const uint8_t> payload);

}  // namespace quarlo
