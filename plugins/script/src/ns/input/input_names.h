// input_names.h: the names games bind (keys, gamepad inputs, wheel directions) and the names
// Game.input reports.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quarlo/input/input_id.h"

namespace quarlo::script {

// Every input the name stands for, in table order (keys, then gamepad inputs, then wheel directions);
// empty for an unknown name. "shift", "ctrl" and "alt" name both sides.
std::vector<input::InputId> lookup_input_name(std::string_view name);

// Every name lookup_input_name knows, each once, in table order.
std::span<const std::string_view> input_names();

// The first key-table name of the code ("shift" for either Shift, "kp_plus" for 0x57), else "unknown".
std::string_view key_code_name(uint16_t key_code);
// The name of one input, for key caps and prompts.
std::string_view input_id_name(input::InputId id);

// "gamepad_a" .. "gamepad_select" for buttons 0..15, else "unknown".
std::string_view gamepad_button_name(uint8_t button);
// "gamepad_left_x", "gamepad_left_y", "gamepad_right_x", "gamepad_right_y", else "unknown".
std::string_view gamepad_axis_name(uint8_t axis);

}  // namespace quarlo::script
