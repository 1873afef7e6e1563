#include "quarlo/payloads/platform_events.h"

#include "quarlo/core/events.h"
#include "fixed_record.h"

namespace quarlo {

std::array<uint8_t, PointerEvent::kSize> encode_pointer_event(const PointerEvent& e) {
  return write_fixed<PointerEvent>([&](PayloadWriter& w) {
    w.u64(e.pointer_id);
    w.u8(e.device);
    w.u8(e.phase);
    w.u8(e.button);
    w.zeros(1);
    w.f32(e.x);
    w.f32(e.y);
    w.f32(e.dx);
    w.f32(e.dy);
    w.f32(e.pressure);
  });
}

std::array<uint8_t, KeyEvent::kSize> encode_key_event(const KeyEvent& e) {
  return write_fixed<KeyEvent>([&](PayloadWriter& w) {
    w.u16(e.key_code);
    w.zeros(2);
    w.u32(e.character);
    w.u8(e.modifiers);
    w.u8(e.pressed);
    w.u8(e.repeat);
    w.zeros(1);
  });
}

std::array<uint8_t, TextEditEvent::kSize> encode_text_edit_event(const TextEditEvent& e) {
  return write_fixed<TextEditEvent>([&](PayloadWriter& w) {
    w.u8(e.len);
    w.raw(e.bytes);
    w.zeros(4);
    w.u32(e.cursor_start);
    w.u32(e.cursor_len);
  });
}

std::array<uint8_t, WindowEvent::kSize> encode_window_event(const WindowEvent& e) {
  return write_fixed<WindowEvent>([&](PayloadWriter& w) {
    w.u8(e.change);
    w.zeros(3);
    w.u32(e.width);
    w.u32(e.height);
    w.f32(e.scale);
  });
}

std::array<uint8_t, MouseMotionEvent::kSize> encode_mouse_motion_event(const MouseMotionEvent& e) {
  return write_fixed<MouseMotionEvent>([&](PayloadWriter& w) {
    w.f32(e.dx);
    w.f32(e.dy);
  });
}

std::array<uint8_t, GamepadButtonEvent::kSize> encode_gamepad_button_event(const GamepadButtonEvent& e) {
  return write_fixed<GamepadButtonEvent>([&](PayloadWriter& w) {
    w.u32(e.id);
    w.u8(e.button);
    w.u8(e.pressed);
    w.zeros(2);
    w.f32(e.value);
  });
}

std::array<uint8_t, GamepadAxisEvent::kSize> encode_gamepad_axis_event(const GamepadAxisEvent& e) {
  return write_fixed<GamepadAxisEvent>([&](PayloadWriter& w) {
    w.u32(e.id);
    w.u8(e.axis);
    w.zeros(3);
    w.f32(e.value);
  });
}

std::array<uint8_t, 4> encode_gamepad_disconnected(uint32_t id) {
  std::array<uint8_t, 4> out{};
  PayloadWriter{std::span<uint8_t>(out)}.u32(id);
  return out;
}

std::array<uint8_t, RumbleRequest::kSize> encode_rumble_request(const RumbleRequest& q) {
  return write_fixed<RumbleRequest>([&](PayloadWriter& w) {
    w.u32(q.gamepad_id);
    w.f32(q.strength);
    w.f32(q.seconds);
  });
}

Decoded<PointerEvent> decode_pointer_event(std::span<const uint8_t> payload) {
  return read_fixed<PointerEvent>(payload, [](PayloadReader& r, PointerEvent& e) {
    return r.read(e.pointer_id) && r.read(e.device) && r.read(e.phase) && r.read(e.button) && r.skip(1) &&
           r.read(e.x) && r.read(e.y) && r.read(e.dx) && r.read(e.dy) && r.read(e.pressure);
  });
}

Decoded<KeyEvent> decode_key_event(std::span<const uint8_t> payload) {
  return read_fixed<KeyEvent>(payload, [](PayloadReader& r, KeyEvent& e) {
    return r.read(e.key_code) && r.skip(2) && r.read(e.character) && r.read(e.modifiers) && r.read(e.pressed) &&
           r.read(e.repeat) && r.skip(1);
  });
}

Decoded<TextEditEvent> decode_text_edit_event(std::span<const uint8_t> payload) {
  return read_fixed<TextEditEvent>(payload, [](PayloadReader& r, TextEditEvent& e) {
    return r.read(e.len) && r.read(e.bytes) && r.skip(4) && r.read(e.cursor_start) && r.read(e.cursor_len);
  });
}

Decoded<WindowEvent> decode_window_event(std::span<const uint8_t> payload) {
  return read_fixed<WindowEvent>(payload, [](PayloadReader& r, WindowEvent& e) {
    return r.read(e.change) && r.skip(3) && r.read(e.width) && r.read(e.height) && r.read(e.scale);
  });
}

Decoded<MouseMotionEvent> decode_mouse_motion_event(std::span<const uint8_t> payload) {
  return read_fixed<MouseMotionEvent>(payload,
                                      [](PayloadReader& r, MouseMotionEvent& e) { return r.read(e.dx) && r.read(e.dy); });
}

Decoded<GamepadButtonEvent> decode_gamepad_button_event(std::span<const uint8_t> payload) {
  return read_fixed<GamepadButtonEvent>(payload, [](PayloadReader& r, GamepadButtonEvent& e) {
    return r.read(e.id) && r.read(e.button) && r.read(e.pressed) && r.skip(2) && r.read(e.value);
  });
}

Decoded<GamepadAxisEvent> decode_gamepad_axis_event(std::span<const uint8_t> payload) {
  return read_fixed<GamepadAxisEvent>(payload, [](PayloadReader& r, GamepadAxisEvent& e) {
    return r.read(e.id) && r.read(e.axis) && r.skip(3) && r.read(e.value);
  });
}

Decoded<uint32_t> decode_gamepad_disconnected(std::span<const uint8_t> payload) {
  if (auto size = expect_size(payload, 4); !size) return err(size.error());
  return *PayloadReader(payload).u32();
}

Decoded<RumbleRequest> decode_rumble_request(std::span<const uint8_t> payload) {
  return read_fixed<RumbleRequest>(payload, [](PayloadReader& r, RumbleRequest& q) {
    return r.read(q.gamepad_id) && r.read(q.strength) && r.read(q.seconds);
  });
}

std::string_view PlatformEvent::bus_kind() const {
  return std::visit([](const auto& r) { return std::decay_t<decltype(r)>::kKind; }, record);
}

void publish_platform_event(Bus& bus, const PlatformEvent& event) {
  std::string_view kind = event.bus_kind();
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, PointerEvent>) bus.publish(kind, encode_pointer_event(r));
        else if constexpr (std::is_same_v<T, KeyEvent>) bus.publish(kind, encode_key_event(r));
        else if constexpr (std::is_same_v<T, TextEvent>) bus.publish(kind, encode_text_event(r));
        else if constexpr (std::is_same_v<T, TextEditEvent>) bus.publish(kind, encode_text_edit_event(r));
        else if constexpr (std::is_same_v<T, WindowEvent>) bus.publish(kind, encode_window_event(r));
        else if constexpr (std::is_same_v<T, LifecycleEvent>) bus.publish(kind, std::span<const uint8_t>(&r.value, 1));
        else bus.publish(kind, encode_mouse_motion_event(r));
      },
      event.record);
}

}  // namespace quarlo
