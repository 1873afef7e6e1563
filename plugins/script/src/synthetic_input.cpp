// synthetic_input.cpp: the input phase of a test frame.
//
// Every record is encoded by the same payload encoder the platform publishes with, so no reader can
// tell a test's input from a device's. Messages are handled in place in a fixed order (pointer,
// motions, wheel, fingers, controls, text); a gamepad message to a game that has not seen the test
// pad yet is preceded by its connection, as a real pad announces itself before its first button.
#include "synthetic_input.h"

#include <algorithm>
#include <vector>

#include "frame.h"
#include "input_event.h"
#include "ns/events/events.h"
#include "ns/ui/ui.h"
#include "quarlo/payloads/platform_events.h"
#include "runtime.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using input::InputId;

constexpr uint16_t kFirstModifierKey = 0xE0;  // left Ctrl; 0xE0..0xE7 are the eight modifier keys

template <size_t N>
BusEvent message(std::string_view kind, const std::array<uint8_t, N>& bytes) {
  return BusEvent::make(kind, std::span<const uint8_t>(bytes));
}

math::Vec2 through(const render::ViewTransform& view, math::Vec2 p) {
  return view.valid_scale() ? view.to_device(p) : p;
}

// The pending test pointer in device pixels: through the UI view for a UI position, else the world view.
math::Vec2 test_pointer_to_device(const ScriptState& s, math::Vec2 p, bool ui) {
  return through(ui ? ui_view(s) : world_view(s), p);
}

// Where the input state's pointer stands, in device pixels.
math::Vec2 pointer_device_position(const ScriptState& s) { return through(world_view(s), s.input.pointer.pos); }

bool test_pad_known(const ScriptState& s) { return s.input.state.gamepads().find(kTestPadId) != nullptr; }

bool finger_down(const ScriptState& s, uint64_t id) {
  return std::any_of(s.input.pointer.list.begin(), s.input.pointer.list.end(),
                     [&](const PointerEntry& e) { return e.id == id && !e.is_mouse && e.down; });
}

BusEvent wheel_record(const ScriptState& s, float notches) {
  return synthetic_pointer(0, 0, 4, 0, pointer_device_position(s), notches, 0);
}

// Held inputs whose frames ran out become releases at the end of the queued presses.
void release_expired_holds(TestState& t) {
  for (auto it = t.held.begin(); it != t.held.end();) {
    if (it->second && *it->second == 0) {
      t.keys.emplace_back(it->first, false);
      it = t.held.erase(it);
    } else {
      ++it;
    }
  }
}

bool is_control_piece(std::string_view piece) {
  return piece.size() == 1 && (static_cast<uint8_t>(piece[0]) < 0x20 || piece[0] == 0x7F);
}

}  // namespace

BusEvent synthetic_pointer(uint64_t id, uint8_t device, uint8_t phase, uint8_t button, math::Vec2 pos, float wheel_y,
                           float pressure) {
  PointerEvent e;
  e.pointer_id = id;
  e.device = device;
  e.phase = phase;
  e.button = button;
  e.x = pos.x;
  e.y = pos.y;
  e.dx = 0;
  e.dy = wheel_y;
  e.pressure = pressure;
  return message(PointerEvent::kKind, encode_pointer_event(e));
}

BusEvent synthetic_key(uint16_t key_code, bool down, uint8_t modifiers) {
  KeyEvent e;
  e.key_code = key_code;
  e.modifiers = modifiers;
  e.pressed = down ? 1 : 0;
  return message(KeyEvent::kKind, encode_key_event(e));
}

BusEvent synthetic_motion(float dx, float dy) {
  return message(MouseMotionEvent::kKind, encode_mouse_motion_event(MouseMotionEvent{dx, dy}));
}

BusEvent synthetic_text(std::string_view piece) { return message(TextEvent::kKind, encode_text_event(TextEvent::make(piece))); }

BusEvent synthetic_pad_button(uint8_t button, bool down, uint32_t pad_id) {
  GamepadButtonEvent e;
  e.id = pad_id;
  e.button = button;
  e.pressed = down ? 1 : 0;
  e.value = down ? 1.0f : 0.0f;
  return message(GamepadButtonEvent::kKind, encode_gamepad_button_event(e));
}

BusEvent synthetic_pad_axis(uint8_t axis, float value, uint32_t pad_id) {
  GamepadAxisEvent e;
  e.id = pad_id;
  e.axis = axis;
  e.value = value;
  return message(GamepadAxisEvent::kKind, encode_gamepad_axis_event(e));
}

BusEvent synthetic_pad_connected(uint32_t pad_id, std::string_view name) {
  return message(GamepadEvent::kKind, encode_gamepad_event(GamepadEvent::make(pad_id, name)));
}

uint8_t modifier_bits(ModifierKeys keys) {
  uint8_t bits = 0;
  for (int side : {0, 4}) bits |= static_cast<uint8_t>((keys >> side) & 0xF);
  // Key order is Ctrl, Shift, Alt, Super; the bits are Shift, Ctrl, Alt, Super.
  return static_cast<uint8_t>((bits & 0xC) | ((bits & 1) << 1) | ((bits & 2) >> 1));
}

void append_control_records(InputId code, bool down, math::Vec2 wheel_at, uint32_t pad_id, ModifierKeys& keys,
                            std::vector<BusEvent>& out) {
  switch (input::input_kind(code)) {
    case static_cast<uint8_t>(input::InputKind::Key): {
      uint16_t key = input::input_key_code(code);
      if (key >= kFirstModifierKey && key < kFirstModifierKey + 8) {
        auto bit = static_cast<ModifierKeys>(1u << (key - kFirstModifierKey));
        keys = down ? (keys | bit) : (keys & ~bit);
      }
      out.push_back(synthetic_key(key, down, modifier_bits(keys)));
      break;
    }
    case static_cast<uint8_t>(input::InputKind::Gamepad): {
      input::GamepadInput g = input::input_gamepad(code);
      if (g.tag == input::GamepadInput::Button) {
        out.push_back(synthetic_pad_button(g.index, down, pad_id));
      } else {
        float value = !down ? 0.0f : g.tag == input::GamepadInput::AxisPositive ? 1.0f : -1.0f;
        out.push_back(synthetic_pad_axis(g.index, value, pad_id));
      }
      break;
    }
    default:
      if (down) {
        float notches = input::input_wheel(code) == input::WheelDirection::Up ? 1.0f : -1.0f;
        out.push_back(synthetic_pointer(0, 0, 4, 0, wheel_at, notches, 0));
      }
      break;
  }
}

// The game's own subscriptions to the message's kind (quarlo.events.subscribe("platform.key", ...)) hear
// it after Game.input, as they hear a device's message on the bus; the first error stops the phase.
static Result<void, ScriptError> deliver_to_subscriptions(ScriptRuntime& rt, const StateHandle& state, const BusEvent& event) {
  std::vector<ScriptError> errors = deliver_script_event(rt, state, event.name(), event.payload());
  if (!errors.empty()) return err(std::move(errors.front()));
  return {};
}

Result<void, ScriptError> dispatch_synthetic_event(ScriptRuntime& rt, const StateHandle& state, int game_ref,
                                                   const BusEvent& event, bool feed_ui) {
  if (feed_ui) ui_on_platform_event(*state, event);  // first, as on the bus: the UI sees it this frame
  std::optional<InputEvent> input = intake_input_message(*state, event);
  std::optional<InputEvent> device = device_switch_event(*state);
  for (const std::optional<InputEvent>* e : {&input, &device}) {
    if (!*e) continue;
    auto called = call_table_callback(rt, game_ref, "input", &**e);
    if (!called) return err(std::move(called).error());
  }
  return deliver_to_subscriptions(rt, state, event);
}

Result<void, ScriptError> run_test_input_phase(ScriptRuntime& rt, const StateHandle& state, int game_ref) {
  std::optional<ScriptError> failed;
  // Sends one message unless an earlier one failed; false once the phase has failed.
  auto send = [&](const BusEvent& e, bool feed_ui) {
    if (failed) return false;
    auto r = dispatch_synthetic_event(rt, state, game_ref, e, feed_ui);
    if (!r) failed = std::move(r).error();
    return !failed;
  };
  auto stop = [&]() -> Result<void, ScriptError> { return err(std::move(*failed)); };
  TestState& t = *state->test;  // the record lives as long as the state; its queues are taken before Lua runs

  if (auto p = std::exchange(t.pointer, std::nullopt)) {
    math::Vec2 at = test_pointer_to_device(*state, {p->first, p->second}, t.pointer_ui);
    if (!send(synthetic_pointer(0, 0, 1, 0, at, 0, 0), true)) return stop();
  }
  for (auto [dx, dy] : std::exchange(t.mouse_deltas, {})) {
    if (!send(synthetic_motion(dx, dy), false)) return stop();
  }
  for (float notches : std::exchange(t.wheel, {})) {
    if (!send(wheel_record(*state, notches), true)) return stop();
  }
  for (const TestState::Touch& f : std::exchange(t.touches, {})) {
    bool listed = finger_down(*state, f.id);
    if (!listed && !f.down) continue;
    uint8_t phase = listed ? (f.down ? 1 : 2) : 0;
    math::Vec2 at = through(world_view(*state), {f.x, f.y});
    if (!send(synthetic_pointer(f.id, 1, phase, 1, at, 0, f.down ? 1.0f : 0.0f), true)) return stop();
  }

  std::vector<BusEvent> controls;
  for (const TestState::Stick& m : std::exchange(t.sticks, {})) {
    controls.push_back(synthetic_pad_axis(m.right ? 2 : 0, m.x));
    controls.push_back(synthetic_pad_axis(m.right ? 3 : 1, m.y));
  }
  release_expired_holds(t);
  for (auto [code, down] : std::exchange(t.keys, {})) {
    append_control_records(code, down, pointer_device_position(*state), kTestPadId, t.modifier_keys, controls);
  }
  for (const BusEvent& e : controls) {
    if (e.name().starts_with("platform.gamepad") && !test_pad_known(*state) && !send(synthetic_pad_connected(), false)) {
      return stop();
    }
    if (!send(e, true)) return stop();
  }

  for (const std::string& piece : std::exchange(t.typed, {})) {
    if (is_control_piece(piece)) continue;
    BusEvent event = synthetic_text(piece);
    std::optional<std::string> text = decode_platform_text(event);
    if (!text) continue;
    ui_on_text(*state, *text);  // first, as on the bus: a focused text box takes it this frame
    auto called = call_table_callback(rt, game_ref, "text", std::string_view(*text));
    if (!called) return err(std::move(called).error());
    if (auto heard = deliver_to_subscriptions(rt, state, event); !heard) return heard;
  }
  return {};
}

}  // namespace quarlo::script
