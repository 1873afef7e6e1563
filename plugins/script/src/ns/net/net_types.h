// net_types.h: schema field types as the script sees them: the NetType userdata, its printed form, the
// bool value and six constructors of quarlo.net, and the reading of quarlo.net.schema's arguments.
#pragma once

#include <string>

#include "binding.h"
#include "quarlo/net/schema.h"

struct lua_State;

namespace quarlo::script {

// "net.bool", "net.int(0, 9)", "net.num(0, 540, 0.01)", "net.enum({a, b})", "net.list(net.bool, 4)",
// "net.ref(\"Buy\")".
std::string net_type_text(const net::FieldType& type);

// Pushes a new NetType holding a copy of `type`.
void push_net_type(lua_State* L, const net::FieldType& type);
// Argument n as a NetType's field type; anything else is "expected net.Type, got {}".
ArgResult<const net::FieldType*> arg_net_type(const CallArgs& args, int n, std::string_view name);

// Sets bool, int, num, str, enum, list and ref, in that order, on the table at `net_index`.
void register_net_types(lua_State* L, int net_index);

// Argument 1 (name) and argument 2 (fields) of quarlo.net.schema as a Schema; stores nothing.
ArgResult<net::Schema> parse_schema_fields(const CallArgs& args);

}  // namespace quarlo::script
