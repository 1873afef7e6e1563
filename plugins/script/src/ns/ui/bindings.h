// bindings.h: the bound field of a widget: a (table, "field") pair of arguments, its typed reads and
// its writes, all raw.
#pragma once

#include <string>

#include "binding.h"

namespace quarlo::script {

struct Binding {
  std::string field;  // always looked up as this string key
  int table = 0;      // stack index of the bound table
  int n = 0;          // the table's argument number; the field is argument n + 1
};

// Arguments n and n + 1 as a binding.
[[nodiscard]] ArgResult<Binding> read_binding(const CallArgs& args, int n);

// Pushes the field's current value (nil when absent) and returns its Lua type.
int push_bound_value(const Binding& b, lua_State* L);
[[nodiscard]] ArgResult<double> read_bound_number(const Binding& b, const CallArgs& args);
[[nodiscard]] ArgResult<std::string> read_bound_string(const Binding& b, const CallArgs& args);  // nil reads ""
[[nodiscard]] ArgResult<bool> read_bound_bool(const Binding& b, const CallArgs& args);

// Raw stores: a table's __newindex is bypassed. A raw store of a string key fails only for memory,
// which unwinds as Lua's own error. `bind_write` stores the value on top of the stack and pops it.
void bind_write(const Binding& b, lua_State* L);
void bind_write_string(const Binding& b, lua_State* L, std::string_view value);
void bind_write_bool(const Binding& b, lua_State* L, bool value);
void bind_write_index(const Binding& b, lua_State* L, size_t index);
// An integer when `integers` is asked and the value is whole with magnitude below 9e15, else a float.
void bind_write_number(const Binding& b, lua_State* L, double value, bool integers);

}  // namespace quarlo::script
