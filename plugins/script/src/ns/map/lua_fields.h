// lua_fields.h: reading a field of a game's table the way the map readers do: an ordinary index
// (__index honoured) that reads as nil when the index itself raises.
#pragma once

#include <cstdint>

struct lua_State;

namespace quarlo::script {

// Pushes t[key] for the table at stack index `table`; nil when the read raises.
void push_field(lua_State* L, int table, const char* key);
void push_index(lua_State* L, int table, int64_t key);

}  // namespace quarlo::script
