// ui_input.h: the toolkit's own key and pointer records, and the pointer state a frame takes from them.
#pragma once

#include <cstdint>
#include <vector>

#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {

// Bits of `UiKeyEvent::mods`.
inline constexpr uint8_t kModShift = 1;
inline constexpr uint8_t kModControl = 2;
inline constexpr uint8_t kModSuper = 8;  // with Control, the command modifier

enum class PointerPhase : uint8_t {
  Down = 0,
  Move = 1,
  Up = 2,
  Cancel = 3,
  Wheel = 4,  // any other value does nothing
};

struct UiKeyEvent {
  uint16_t code = 0;  // USB HID usage of the key
  uint32_t text = 0;  // the character the key produced, 0 when none (unused while text events are on)
  uint8_t mods = 0;   // kMod* bits
  bool pressed = false;  // the key went down
  bool repeat = false;   // auto-repeat
};

struct UiPointerEvent {
  uint64_t id = 0;     // 0 for the mouse, else the touch contact
  bool touch = false;  // the record comes from a touch contact
  PointerPhase phase = PointerPhase::Down;
  uint8_t button = 0;  // 1 is the primary button; touch records carry 1
  Vec2 pos;            // UI units
  Vec2 wheel;          // motion of a wheel record, in notches
};

struct PointerState {
  Vec2 pos;        // latest position
  Vec2 prev_pos;   // position before this frame's records: the pointer moved when it differs from `pos`
  Vec2 press_pos;  // position of the latest primary press
  Vec2 wheel;      // summed over the frame's records; zero at the start of every frame
  uint64_t touch_id = 0;   // the touch contact that owns the pointer; 0 when none
  bool down = false;       // primary button (or owning touch) held; persists across frames
  bool pressed = false;    // went down during this frame
  bool released = false;   // went up during this frame
  bool cancelled = false;  // cancelled during this frame
};

// What a frame took of the input, moved out whole and put back whole (a section drawn without input).
struct UiFrameInput {
  PointerState pointer;
  std::vector<UiKeyEvent> keys;
  std::vector<uint32_t> chars;
  std::vector<uint32_t> char_keys;  // for each entry of `chars`, the number of `keys` that came before it
};

}  // namespace quarlo::ui
