// platform_events.h: the platform.* message family: the fixed-size pointer, key, text-editing, window,
// motion and gamepad records (text and gamepad connection in input_records.h), the rumble request, and
// the tagged event the platform's translation hands to the bus.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "quarlo/payloads/input_records.h"

namespace quarlo {

class Bus;

// platform.pointer, 32 bytes.
struct PointerEvent {
  static constexpr std::string_view kKind = "platform.pointer";
  static constexpr size_t kSize = 32;
  uint64_t pointer_id = 0;  // 0 the mouse; the window system's touch id for a touch
  uint8_t device = 0;       // 0 mouse, 1 touch
  uint8_t phase = 0;        // 0 down, 1 move, 2 up, 3 cancel, 4 wheel
  uint8_t button = 0;       // 0 none, 1 left (and every touch), 2 middle, 3 right, 4 back, 5 forward
  float x = 0, y = 0;       // surface pixels
  float dx = 0, dy = 0;     // move in surface pixels, or wheel notches (dy > 0: turned away, up)
  float pressure = 0;       // 0..1
};

// platform.key, 12 bytes.
struct KeyEvent {
  static constexpr std::string_view kKind = "platform.key";
  static constexpr size_t kSize = 12;
  uint16_t key_code = 0;   // USB HID usage (Keyboard/Keypad page) of the physical key; 0: none
  uint32_t character = 0;  // first character of the key's meaning; 0: none or a control character
  uint8_t modifiers = 0;   // 1 shift, 2 control, 4 alt, 8 super
  uint8_t pressed = 0;     // 1 press, 0 release
  uint8_t repeat = 0;      // 1 for an auto-repeated press
};

// platform.text_editing, 44 bytes: an IME composition update.
struct TextEditEvent {
  static constexpr std::string_view kKind = "platform.text_editing";
  static constexpr size_t kSize = 44;
  uint8_t len = 0;                  // text bytes used, 0..31
  std::array<uint8_t, 31> bytes{};  // UTF-8, zero after `len`
  uint32_t cursor_start = 0;        // byte offset into the full composition text
  uint32_t cursor_len = 0;          // bytes
};

// platform.window, 16 bytes.
struct WindowEvent {
  static constexpr std::string_view kKind = "platform.window";
  static constexpr size_t kSize = 16;
  enum Change : uint8_t { CloseRequested = 0, Resized = 1, ScaleChanged = 2, FocusGained = 3, FocusLost = 4 };
  uint8_t change = 0;
  uint32_t width = 0, height = 0;  // physical pixels, after the change
  float scale = 1;                 // display scale factor after the change
};

// platform.lifecycle, 1 byte; no back end produces it.
struct LifecycleEvent {
  static constexpr std::string_view kKind = "platform.lifecycle";
  static constexpr size_t kSize = 1;
  uint8_t value = 0;
};

// platform.mouse_motion, 8 bytes: raw device motion, only while the mouse is captured.
struct MouseMotionEvent {
  static constexpr std::string_view kKind = "platform.mouse_motion";
  static constexpr size_t kSize = 8;
  float dx = 0, dy = 0;
};

// platform.gamepad_button, 12 bytes.
struct GamepadButtonEvent {
  static constexpr std::string_view kKind = "platform.gamepad_button";
  static constexpr size_t kSize = 12;
  uint32_t id = 0;
  uint8_t button = 0;   // 0..15
  uint8_t pressed = 0;  // 1 held
  float value = 0;      // 0..1, the travel for triggers
};

// platform.gamepad_axis, 12 bytes.
struct GamepadAxisEvent {
  static constexpr std::string_view kKind = "platform.gamepad_axis";
  static constexpr size_t kSize = 12;
  uint32_t id = 0;
  uint8_t axis = 0;  // 0 left x, 1 left y, 2 right x, 3 right y
  float value = 0;   // -1..1, y positive downwards, before any dead zone
};

// platform.gamepad_disconnected: the u32 id alone.
inline constexpr std::string_view kPlatformGamepadDisconnected = "platform.gamepad_disconnected";

// platform.gamepad_rumble, 12 bytes: a game asks a gamepad to rumble.
struct RumbleRequest {
  static constexpr std::string_view kKind = "platform.gamepad_rumble";
  static constexpr size_t kSize = 12;
  uint32_t gamepad_id = 0;
  float strength = 0.0f;  // 0..1
  float seconds = 0.0f;
};

std::array<uint8_t, PointerEvent::kSize> encode_pointer_event(const PointerEvent& e);
std::array<uint8_t, KeyEvent::kSize> encode_key_event(const KeyEvent& e);
std::array<uint8_t, TextEditEvent::kSize> encode_text_edit_event(const TextEditEvent& e);
std::array<uint8_t, WindowEvent::kSize> encode_window_event(const WindowEvent& e);
std::array<uint8_t, MouseMotionEvent::kSize> encode_mouse_motion_event(const MouseMotionEvent& e);
std::array<uint8_t, GamepadButtonEvent::kSize> encode_gamepad_button_event(const GamepadButtonEvent& e);
std::array<uint8_t, GamepadAxisEvent::kSize> encode_gamepad_axis_event(const GamepadAxisEvent& e);
std::array<uint8_t, 4> encode_gamepad_disconnected(uint32_t id);
std::array<uint8_t, RumbleRequest::kSize> encode_rumble_request(const RumbleRequest& q);

// Each fails unless the payload is exactly the record's size.
Decoded<PointerEvent> decode_pointer_event(std::span<const uint8_t> payload);
Decoded<KeyEvent> decode_key_event(std::span<const uint8_t> payload);
Decoded<TextEditEvent> decode_text_edit_event(std::span<const uint8_t> payload);
Decoded<WindowEvent> decode_window_event(std::span<const uint8_t> payload);
Decoded<MouseMotionEvent> decode_mouse_motion_event(std::span<const uint8_t> payload);
Decoded<GamepadButtonEvent> decode_gamepad_button_event(std::span<const uint8_t> payload);
Decoded<GamepadAxisEvent> decode_gamepad_axis_event(std::span<const uint8_t> payload);
Decoded<uint32_t> decode_gamepad_disconnected(std::span<const uint8_t> payload);
Decoded<RumbleRequest> decode_rumble_request(std::span<const uint8_t> payload);

// One record waiting to be published, tagged by its kind (the variant's index is the tag 0..6).
struct PlatformEvent {
  std::variant<PointerEvent, KeyEvent, TextEvent, TextEditEvent, WindowEvent, LifecycleEvent, MouseMotionEvent>
      record;
  uint8_t tag() const { return static_cast<uint8_t>(record.index()); }
  // The record's kKind.
  std::string_view bus_kind() const;
};

// Publishes the event's record as exactly its bytes under its bus kind.
void publish_platform_event(Bus& bus, const PlatformEvent& event);

}  // namespace quarlo
