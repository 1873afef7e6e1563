// ui_messages.h: the ui.* message family: the UI's wish for text input and its engine settings.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quarlo/core/payload.h"

namespace quarlo {

// ui.text_input_wanted: one byte (wanted or not, no IME area) or 24 bytes {u8 wanted, 3 zero, i32 x, y,
// width, height of the IME cursor area in physical pixels, 4 unused}. Read by the platform.
struct TextInputRequest {
  static constexpr std::string_view kKind = "ui.text_input_wanted";
  static constexpr size_t kShortSize = 1;
  static constexpr size_t kAreaSize = 24;
  bool wanted = false;
  bool has_area = false;  // the 24-byte form
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// ui.engine_settings, 4 bytes, kept whole by the host. Bytes 1 and 2 are carried unread.
struct EngineSettings {
  static constexpr std::string_view kKind = "ui.engine_settings";
  static constexpr size_t kSize = 4;
  std::array<uint8_t, 4> bytes{};
  bool pause_when_unfocused() const { return bytes[0] != 0; }  // the game pauses without focus
  uint8_t pacing_mode() const { return bytes[3]; }             // 0 none, 1..4 a fixed interval
};

// The one-byte form without an area, or the 24-byte form with it.
std::vector<uint8_t> encode_text_input_request(const TextInputRequest& r);
std::array<uint8_t, EngineSettings::kSize> encode_engine_settings(const EngineSettings& s);

// Fails for a payload of any other length.
Decoded<TextInputRequest> decode_text_input_request(std::span<const uint8_t> payload);
Decoded<EngineSettings> decode_engine_settings(std::span<const uint8_t> payload);

}  // namespace quarlo
