// nav_filter.cpp: the navigation filter's mirror of the bindings and its own key edges.
#include "ns/input/nav_filter.h"

#include <algorithm>

#include "quarlo/input/input_state.h"
#include "quarlo/input/ui_action.h"

namespace quarlo::script {

using input::ActionId;
using input::InputId;

bool is_typing_key(uint16_t code) {
  constexpr uint16_t kLetter = 0x04, kSlash = 0x38;             // a .. z, 1 .. 0, Enter .. slash
  constexpr uint16_t kHome = 0x4A, kDelete = 0x4C, kEnd = 0x4D;  // the editing keys between
  constexpr uint16_t kRight = 0x4F, kLeft = 0x50;
  constexpr uint16_t kPadDivide = 0x54, kNonUsBackslash = 0x64;  // the keypad, through its decimal point, and the key after
  constexpr uint16_t kEscape = 0x29, kTab = 0x2B;  // leave the box, move the focus: not taken
  if (code == kEscape || code == kTab) return false;
  return (code >= kLetter && code <= kSlash) || code == kHome || code == kDelete || code == kEnd || code == kRight ||
         code == kLeft || (code >= kPadDivide && code <= kNonUsBackslash);
}

bool NavFilter::is_free(InputId in, Withheld w) const {
  if (w.every) return false;
  if (w.navigation && default_inputs_.contains(in)) return false;
  if (w.confirm) {
    auto it = bindings_.find(input::ui_action_id(input::UiAction::Confirm));
    if (it != bindings_.end() && std::find(it->second.begin(), it->second.end(), in) != it->second.end()) return false;
  }
  if (w.typing && input::input_kind(in) == static_cast<uint8_t>(input::InputKind::Key) &&
      is_typing_key(input::input_key_code(in))) {
    return false;
  }
  return true;
}

void NavFilter::add_binding(InputId in, ActionId action, bool is_default) {
  bindings_[action].push_back(in);
  if (is_default) {
    default_inputs_.insert(in);
    default_actions_.insert(action);
  }
}

void NavFilter::remove_binding(InputId in, ActionId action) {
  if (auto it = bindings_.find(action); it != bindings_.end()) std::erase(it->second, in);
  rebuild();
}

void NavFilter::remove_action(ActionId action) {
  bindings_.erase(action);
  rebuild();
}

void NavFilter::rebuild() {
  default_inputs_.clear();
  for (ActionId a : default_actions_) {
    if (auto it = bindings_.find(a); it != bindings_.end()) default_inputs_.insert(it->second.begin(), it->second.end());
  }
}

void NavFilter::apply_key(uint16_t key_code, bool pressed) {
  if (pressed) {
    keys_held_.insert(key_code);
    keys_pressed_.insert(key_code);
  } else {
    keys_held_.erase(key_code);
  }
}

void NavFilter::begin_frame() {
  keys_active_ = keys_held_;
  keys_active_.insert(keys_pressed_.begin(), keys_pressed_.end());
  keys_pressed_.clear();
}

float NavFilter::value(const input::InputState& state, InputId in) const {
  switch (input::input_kind(in)) {
    case static_cast<uint8_t>(input::InputKind::Key): return keys_active_.contains(input::input_key_code(in)) ? 1.0f : 0.0f;
    case static_cast<uint8_t>(input::InputKind::Gamepad): return state.gamepads().axis_value(input::input_gamepad(in));
    default: return state.wheel().is_pressed(input::input_wheel(in)) ? 1.0f : 0.0f;
  }
}

bool NavFilter::active(const input::InputState& state, ActionId action, Withheld w) const {
  auto it = bindings_.find(action);
  if (it == bindings_.end()) return false;
  for (InputId in : it->second) {
    if (!is_free(in, w)) continue;
    if (input::input_kind(in) == static_cast<uint8_t>(input::InputKind::Gamepad)) {
      if (state.gamepads().button_down(input::input_gamepad(in))) return true;
    } else if (value(state, in) > 0.0f) {
      return true;
    }
  }
  return false;
}

bool NavFilter::has_free_input(ActionId action, Withheld w) const {
  auto it = bindings_.find(action);
  return it != bindings_.end() &&
         std::any_of(it->second.begin(), it->second.end(), [&](InputId in) { return is_free(in, w); });
}

float NavFilter::axis(const input::InputState& state, ActionId action, Withheld w) const {
  float best = 0.0f;
  auto it = bindings_.find(action);
  if (it == bindings_.end()) return best;
  for (InputId in : it->second) {
    if (!is_free(in, w)) continue;
    best = std::max(best, value(state, in));
  }
  return best;
}

}  // namespace quarlo::script
