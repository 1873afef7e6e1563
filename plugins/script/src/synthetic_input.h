// synthetic_input.h: the test frame's input phase: what a test queued, turned into the platform's own
// messages and handed at once to the input state and the game under test, never over the bus.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "errors.h"
#include "quarlo/core/events.h"
#include "quarlo/core/result.h"
#include "quarlo/input/input_id.h"
#include "quarlo/math/vector_math.h"
#include "script_state.h"

namespace quarlo::script {

class ScriptRuntime;

// The test pad: gamepad id 0.
inline constexpr uint32_t kTestPadId = 0;
inline constexpr std::string_view kTestPadName = "Test Gamepad";

// The records, each with the kind and bytes the platform's publisher writes for it.
BusEvent synthetic_pointer(uint64_t id, uint8_t device, uint8_t phase, uint8_t button, math::Vec2 pos,
                           float wheel_y, float pressure);
BusEvent synthetic_key(uint16_t key_code, bool down, uint8_t modifiers = 0);
BusEvent synthetic_motion(float dx, float dy);
BusEvent synthetic_text(std::string_view piece);
BusEvent synthetic_pad_button(uint8_t button, bool down, uint32_t pad_id = kTestPadId);
BusEvent synthetic_pad_axis(uint8_t axis, float value, uint32_t pad_id = kTestPadId);
BusEvent synthetic_pad_connected(uint32_t pad_id = kTestPadId, std::string_view name = kTestPadName);

// The modifier keys a driver sent down and not up yet, bit i for the key 0xE0 + i (left Ctrl, Shift,
// Alt, Super, then the right ones); every key record it sends carries their bits as a keyboard's
// would, the modifier's own press included and its release not.
using ModifierKeys = uint8_t;
// 1 Shift, 2 Ctrl, 4 Alt, 8 Super.
uint8_t modifier_bits(ModifierKeys keys);

// The records of one input going down or up: a key record for keys and mouse buttons (with the
// modifiers `keys` holds once this input counts), a button or an axis record of pad `pad_id`, and for
// a wheel direction one notch at `wheel_at` (device pixels) when it goes down (nothing when it goes up).
void append_control_records(input::InputId code, bool down, math::Vec2 wheel_at, uint32_t pad_id, ModifierKeys& keys,
                            std::vector<BusEvent>& out);

// One message, as the platform's would be handled: the UI intake (when `feed_ui`), the input state,
// then Game.input with the input event and then with the device event, each when there is one. The
// game is the table under registry reference `game_ref`. The first error stops it.
[[nodiscard]] Result<void, ScriptError> dispatch_synthetic_event(ScriptRuntime& rt, const StateHandle& state,
                                                                 int game_ref, const BusEvent& event, bool feed_ui);

// The input phase at the start of a test frame: pointer, mouse motions, wheel turns, fingers, sticks,
// presses and releases (held inputs whose frames ran out released first), typed text. Each queue is
// taken whole. The first error of Game.input or Game.text stops the phase.
[[nodiscard]] Result<void, ScriptError> run_test_input_phase(ScriptRuntime& rt, const StateHandle& state, int game_ref);

}  // namespace quarlo::script
