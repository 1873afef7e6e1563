// net_values.h: Lua values to network values and back: plain data only, every refusal naming where in
// the caller's data the bad value sits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quarlo/core/result.h"
#include "quarlo/net/value.h"

struct lua_State;

namespace quarlo::script {

// Where a value sits, for messages: a root name, parent.field or parent[i]. Each path refers to its
// parent on the caller's stack, so nothing is built until a message is printed.
struct ValuePath {
  enum class Kind : uint8_t { Root, Field, Index };
  Kind kind = Kind::Root;
  const ValuePath* parent = nullptr;
  std::string_view name;  // Root and Field
  uint64_t index = 0;     // Index, 1-based

  static ValuePath root(std::string_view name) { return {Kind::Root, nullptr, name, 0}; }
  ValuePath field(std::string_view key) const { return {Kind::Field, this, key, 0}; }
  ValuePath at(uint64_t i) const { return {Kind::Index, this, {}, i}; }
};

std::string value_path(const ValuePath& path);

constexpr int kMaxConversionDepth = 24;  // tables that may nest in one converted value

using NetValueResult = Result<net::NetValue, std::string>;

// The value at stack index `index`. Reads raw contents only (no metamethod runs) and changes nothing.
NetValueResult lua_to_net_value(lua_State* L, int index, std::string_view root_name);
NetValueResult lua_to_net_value_at(lua_State* L, int index, const ValuePath& path);
NetValueResult table_to_net_value(lua_State* L, int index, const ValuePath& path);

// Whether the value at stack index `index` converts to exactly `value` (a value a conversion made),
// found without converting it: raw reads only, nothing allocated, so an unchanged item costs a walk.
bool lua_matches_net_value(lua_State* L, int index, const net::NetValue& value);
// The same for a record: the table at `index` converts to `record`'s fields (an empty record: the empty table).
bool lua_matches_record(lua_State* L, int index, const net::NetMap& record);

// Pushes a fresh Lua value: lists become arrays (a nil item leaves no entry), maps records. Lua raises
// its own memory error when it cannot build a string or a table.
void net_value_to_lua(lua_State* L, const net::NetValue& value);

}  // namespace quarlo::script
