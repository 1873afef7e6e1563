// table_fields.h: the small writers shared by the functions that hand the engine's records to a script
// as fresh Lua tables.
#pragma once

#include <cstdint>
#include <string_view>

struct lua_State;

namespace quarlo::script {

// Pushes a size, count or time that is whole as a Lua integer (so it prints "960", not "960.0"), and
// anything else (a fraction, NaN, a value past 2^53) as a float.
void push_whole_number(lua_State* L, double v);

// Each sets t[name] on the table at the stack top.
void set_number_field(lua_State* L, const char* name, double v);
void set_integer_field(lua_State* L, const char* name, int64_t v);
void set_bool_field(lua_State* L, const char* name, bool v);
void set_string_field(lua_State* L, const char* name, std::string_view v);
// Pushes a new {r, g, b, a} table, each channel widened from single precision.
void push_color_table(lua_State* L, float r, float g, float b, float a);

}  // namespace quarlo::script
