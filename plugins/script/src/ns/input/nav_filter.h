// nav_filter.h: the view of the bindings through which action queries are answered while the UI takes
// inputs for itself: while its navigation is active, inputs of the four navigate actions and "confirm"
// count for no action; while a text box has the focus, neither do the keys it takes; while a widget
// that activates has the focus, neither do the inputs of "confirm"; while a modal is open, no input
// counts.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "quarlo/input/input_id.h"

namespace quarlo::input {
class InputState;
}

namespace quarlo::script {

// What the UI takes for itself this frame.
struct Withheld {
  bool navigation = false;  // the default inputs of navigate_* and confirm
  bool typing = false;      // the keys a focused text box takes (`is_typing_key`)
  bool confirm = false;     // the inputs bound to confirm, which activate the focused widget
  bool every = false;       // every input: a modal holds them all
  bool any() const { return navigation || typing || confirm || every; }
};

// A key a text box takes: the keys that type (letters, digits, space, punctuation, the keypad's) and
// its editing keys (Backspace, Delete, Enter, Left, Right, Home, End).
bool is_typing_key(uint16_t key_code);

// Mirrors every binding and keeps its own key sets, fed with the same key records as the InputState
// and advanced at the same frame start. Main thread only.
class NavFilter {
 public:
  // is_default: the action is one of ids 1..5 (navigate_up .. confirm).
  void add_binding(input::InputId in, input::ActionId action, bool is_default);
  void remove_binding(input::InputId in, input::ActionId action);
  void remove_action(input::ActionId action);
  void apply_key(uint16_t key_code, bool pressed);
  void begin_frame();

  // Some input of the action that the UI does not withhold is active.
  bool active(const input::InputState& state, input::ActionId action, Withheld w) const;
  // The action holds an input the UI does not withhold.
  bool has_free_input(input::ActionId action, Withheld w) const;
  // The largest value over the action's inputs that the UI does not withhold, from 0.
  float axis(const input::InputState& state, input::ActionId action, Withheld w) const;

 private:
  void rebuild();
  bool is_free(input::InputId in, Withheld w) const;
  // A key or wheel direction: 1 while active, else 0; a gamepad input: its value on the connected pads.
  float value(const input::InputState& state, input::InputId in) const;

  std::set<input::InputId> default_inputs_;   // every input bound to one of the actions 1..5
  std::set<input::ActionId> default_actions_;  // actions among 1..5 that got a binding; never shrinks
  std::map<input::ActionId, std::vector<input::InputId>> bindings_;  // binding order per action
  std::set<uint16_t> keys_held_;
  std::set<uint16_t> keys_pressed_;  // since the last frame start
  std::set<uint16_t> keys_active_;   // held or pressed, fixed at the frame start
};

}  // namespace quarlo::script
