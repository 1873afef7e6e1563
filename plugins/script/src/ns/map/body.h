// body.h: a game's Body table read into the library's Body record and written back, every field.
#pragma once

#include <string>
#include <utility>

#include "binding.h"
#include "ns/map/map_object.h"
#include "quarlo/sector/body.h"

namespace quarlo::script {

// The table at `table` as a body; the text of the first bad field otherwise (no argument prefix).
Result<sector::Body, std::string> read_body(lua_State* L, int table, size_t sector_count);
// Assigns the nine fields in order; a raising __newindex propagates as a Lua error.
void write_body(lua_State* L, int table, const sector::Body& body);

struct BodyArg {
  int table = 0;  // stack index
  sector::Body body;
};
// Argument n ("b") as a body of this map.
ArgResult<BodyArg> arg_body(const CallArgs& args, int n, std::string_view name, const MapObject& map);

}  // namespace quarlo::script
