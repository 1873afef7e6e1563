// input_state.h: the game-facing input model: bindings from inputs to actions, and once per frame the
// actions down, pressed and released and how far each is pushed.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarlo/input/gamepads.h"
#include "quarlo/input/input_id.h"
#include "quarlo/input/mouse_state.h"
#include "quarlo/input/wheel.h"

namespace quarlo {
struct GamepadEvent;
}

namespace quarlo::input {

// Edge-based with tap capture: an input that goes down and up between two begin_frame calls still
// makes its actions down and pressed in the next frame and released in the one after. Between two
// begin_frame calls the action sets do not change; intake only records. Main thread only.
class InputState {
 public:
  // Bindings. An action may have any number of inputs and an input any number of actions; a pair bound
  // twice is stored twice.
  void bind(InputId input, ActionId action);
  // Removes every entry equal to (input, action).
  void unbind(InputId input, ActionId action);
  void unbind_action(ActionId action);
  // Key bindings, then gamepad, then wheel, each in binding order.
  std::vector<InputId> bindings_of(ActionId action) const;

  // Intake from the platform messages.
  void apply_key(uint16_t key_code, bool pressed, bool repeat);
  void on_gamepad_button(const GamepadButtonEvent& e);
  void on_gamepad_axis(const GamepadAxisEvent& e);
  void on_gamepad_connected(const GamepadEvent& e);
  void on_gamepad_disconnected(uint32_t id);
  void add_wheel_motion(float notches) { wheel_.add_motion(notches); }

  // Advances one frame: recomputes the actions from the held and tapped inputs.
  void begin_frame();
  bool is_down(ActionId a) const { return now_.contains(a); }
  bool pressed(ActionId a) const { return now_.contains(a) && !before_.contains(a); }
  bool released(ActionId a) const { return before_.contains(a) && !now_.contains(a); }
  // Down this frame through a gamepad input (held, or tapped since the last frame).
  bool pad_down(ActionId a) const { return pad_now_.contains(a); }
  // 0..1: 1 for a bound key or wheel press, else the largest analog value of its gamepad inputs.
  float axis(ActionId a) const;
  std::pair<float, float> stick(Stick which, std::optional<uint32_t> id) const { return gamepads_.stick(which, id); }

  GamepadRegistry& gamepads() { return gamepads_; }
  const GamepadRegistry& gamepads() const { return gamepads_; }
  void set_gamepads(GamepadRegistry registry) { gamepads_ = std::move(registry); }
  WheelPresses& wheel() { return wheel_; }
  const WheelPresses& wheel() const { return wheel_; }
  MouseState& mouse() { return mouse_; }
  const MouseState& mouse() const { return mouse_; }

 private:
  struct KeyBinding {
    ActionId action;
    uint16_t key;
  };
  struct PadBinding {
    GamepadInput input;
    ActionId action;
  };
  struct WheelBinding {
    WheelDirection direction;
    ActionId action;
  };

  std::vector<KeyBinding> key_bindings_;          // binding order
  std::unordered_map<uint16_t, bool> keys_held_;  // last state reported per key; absent: never reported
  std::unordered_set<uint16_t> keys_pressed_;     // reported pressed since the last begin_frame
  std::unordered_set<ActionId> now_;              // actions down this frame
  std::unordered_set<ActionId> before_;           // actions down the previous frame
  std::unordered_set<ActionId> pad_now_;          // actions a gamepad input holds down this frame
  std::vector<PadBinding> pad_bindings_;          // binding order
  GamepadRegistry gamepads_;
  std::unordered_set<GamepadInput> pad_pressed_;  // became active on some pad since the last begin_frame
  std::unordered_map<ActionId, float> axes_;      // push 0..1 this frame; absent: 0
  MouseState mouse_;
  std::vector<WheelBinding> wheel_bindings_;      // binding order
  WheelPresses wheel_;
};

}  // namespace quarlo::input
