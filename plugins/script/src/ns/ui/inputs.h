// inputs.h: the quarlo.ui input group (toggle, slider, segmented control, text box, tabs) and what
// its widgets share: the settings row's close, the gamepad adjustment and the option texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ns/ui/layout.h"

struct lua_State;

namespace quarlo::script {

class UiState;

// Closes a row opened by open_settings_row and draws its 1 px hairline, inset 12 px from both sides.
void close_settings_row(UiState& ui, const OpenBox& row);

// What "navigate_left" / "navigate_right" do to the focused control `id` this frame: -1, 0 or +1. The
// arrow keys themselves are left to the toolkit component, so one press never steps twice.
int adjust_direction(const UiState& ui, uint64_t id);

// A slider value as shown: whole steps as an integer, else with as many decimals as the step's shortest
// 32-bit text has (1..4), halves away from zero.
std::string slider_value_text(double v, double step);

// Script values at two stack indices: numbers within 1e-9, equal booleans, equal strings; else false.
bool option_equals(lua_State* L, int a, int b);
// The default text of the option at `index`: "true"/"false", digits, the shortest float text, the
// string itself; "?" for anything else.
std::string option_label(lua_State* L, int index);

// Adds toggle, slider, segmented, input and tabs to the quarlo.ui table at `table_index`.
void register_ui_inputs(lua_State* L, int table_index);

}  // namespace quarlo::script
