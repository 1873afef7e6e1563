#include "quarlo/input/input_state.h"

#include <algorithm>

#include "quarlo/payloads/input_records.h"
#include "quarlo/payloads/platform_events.h"

namespace quarlo::input {

void InputState::bind(InputId input, ActionId action) {
  switch (input_kind(input)) {
    case 0: key_bindings_.push_back({action, input_key_code(input)}); break;
    case 1: pad_bindings_.push_back({input_gamepad(input), action}); break;
    case 2: wheel_bindings_.push_back({input_wheel(input), action}); break;
    default: break;
  }
}

void InputState::unbind(InputId input, ActionId action) {
  switch (input_kind(input)) {
    case 0:
      std::erase_if(key_bindings_,
                    [&](const KeyBinding& b) { return b.action == action && b.key == input_key_code(input); });
      break;
    case 1:
      std::erase_if(pad_bindings_,
                    [&](const PadBinding& b) { return b.action == action && b.input == input_gamepad(input); });
      break;
    case 2:
      std::erase_if(wheel_bindings_,
                    [&](const WheelBinding& b) { return b.action == action && b.direction == input_wheel(input); });
      break;
    default: break;
  }
}

void InputState::unbind_action(ActionId action) {
  std::erase_if(key_bindings_, [&](const KeyBinding& b) { return b.action == action; });
  std::erase_if(pad_bindings_, [&](const PadBinding& b) { return b.action == action; });
  std::erase_if(wheel_bindings_, [&](const WheelBinding& b) { return b.action == action; });
}

std::vector<InputId> InputState::bindings_of(ActionId action) const {
  std::vector<InputId> out;
  for (const KeyBinding& b : key_bindings_)
    if (b.action == action) out.push_back(key_input(b.key));
  for (const PadBinding& b : pad_bindings_)
    if (b.action == action) out.push_back(gamepad_input(b.input));
  for (const WheelBinding& b : wheel_bindings_)
    if (b.action == action) out.push_back(wheel_input(b.direction));
  return out;
}

void InputState::apply_key(uint16_t key_code, bool pressed, bool repeat) {
  if (repeat) return;
  keys_held_[key_code] = pressed;
  if (pressed) keys_pressed_.insert(key_code);
}

void InputState::on_gamepad_button(const GamepadButtonEvent& e) {
  for (GamepadInput in : gamepads_.on_button(e)) pad_pressed_.insert(in);
}

void InputState::on_gamepad_axis(const GamepadAxisEvent& e) {
  for (GamepadInput in : gamepads_.on_axis(e)) pad_pressed_.insert(in);
}

void InputState::on_gamepad_connected(const GamepadEvent& e) { gamepads_.on_connected(e.id, std::string(e.name())); }

void InputState::on_gamepad_disconnected(uint32_t id) { gamepads_.on_disconnected(id); }

void InputState::begin_frame() {
  std::swap(before_, now_);
  now_.clear();
  pad_now_.clear();
  axes_.clear();

  for (const KeyBinding& b : key_bindings_) {
    auto held = keys_held_.find(b.key);
    if ((held != keys_held_.end() && held->second) || keys_pressed_.contains(b.key)) {
      now_.insert(b.action);
      axes_[b.action] = 1.0f;
    }
  }
  for (const PadBinding& b : pad_bindings_) {
    bool tapped = pad_pressed_.contains(b.input);
    if (gamepads_.button_down(b.input) || tapped) {
      now_.insert(b.action);
      pad_now_.insert(b.action);
    }
    float v = gamepads_.axis_value(b.input);
    if (tapped && b.input.tag == GamepadInput::Button) v = std::max(v, 1.0f);
    if (v > 0.0f) {
      float& slot = axes_[b.action];
      slot = std::max(slot, v);
    }
  }
  wheel_.step();
  for (const WheelBinding& b : wheel_bindings_) {
    if (wheel_.is_pressed(b.direction)) {
      now_.insert(b.action);
      axes_[b.action] = 1.0f;
    }
  }
  keys_pressed_.clear();
  pad_pressed_.clear();
  mouse_.end_frame();
}

float InputState::axis(ActionId a) const {
  auto it = axes_.find(a);
  return it == axes_.end() ? 0.0f : it->second;
}

}  // namespace quarlo::input
