// props.h: the props table of one quarlo.ui call: the check against its known fields, the typed prop
// readers and sizes in grid units.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binding.h"
#include "name_hints.h"
#include "quarlo/core/result.h"

namespace quarlo::script {

// A function's known props fields, in the order messages list them (which also breaks ties between
// equally near names).
using FieldList = std::span<const char* const>;
// The names a choice prop may take; the prop reads as the index of its name.
using ChoiceList = std::span<const char* const>;

// The view of one call's props argument, for the duration of the call. Every lookup is raw.
struct Props {
  const CallArgs* args = nullptr;  // the call: its errors and its Lua state
  int n = 0;                       // the props argument's number
  int table = 0;                   // stack index of the props table; 0 when nil or absent
};

// Argument n as props: nil or absent gives no table; every key must be a known field's name.
[[nodiscard]] ArgResult<Props> read_props(const CallArgs& args, int n, FieldList known);

// Pushes the field's value (nil without a table) and returns its Lua type.
int push_prop(const Props& p, const char* field);
bool field_is_set(const Props& p, const char* field);
[[nodiscard]] ArgResult<bool> prop_bool(const Props& p, const char* field, bool fallback);
[[nodiscard]] ArgResult<double> prop_number(const Props& p, const char* field, double fallback);
[[nodiscard]] ArgResult<std::optional<float>> prop_grid_units(const Props& p, const char* field);  // pixels
[[nodiscard]] ArgResult<std::optional<std::string>> prop_string(const Props& p, const char* field);
[[nodiscard]] ArgResult<std::optional<size_t>> prop_choice(const Props& p, const char* field, ChoiceList choices);
[[nodiscard]] ArgResult<std::optional<std::vector<std::string>>> prop_string_list(const Props& p, const char* field);

// An error of the props argument.
ScriptError props_error(const Props& p, std::string_view message);

// Grid units (multiples of 0.5, 1 = 8 px) to pixels; the message says what was wrong.
[[nodiscard]] Result<float, std::string> grid_units_to_px(double units);
// A number as the grid-unit message prints it: integers below 1e15 whole, else the shortest decimal.
std::string format_grid_number(double v);

// The known field nearest to an unknown key within reach, or none.
std::optional<size_t> nearest_field(std::string_view key, FieldList known);

}  // namespace quarlo::script
