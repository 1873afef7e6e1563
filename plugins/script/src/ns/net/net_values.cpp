// net_values.cpp: the one conversion between script data and NetValue.
//
// A table is walked once with lua_next: string-keyed values are converted as they come, other keys only
// counted; then the table is an array when no key was a string and the raw border equals the count,
// a record when every key was a string, and refused otherwise. So a bad value under a string key is
// reported before the table's shape. The depth count ends self-referencing tables too.
#include "ns/net/net_values.h"

#include <lua.hpp>

#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "errors.h"
#include "quarlo/core/number_text.h"
#include "quarlo/core/utf8.h"

namespace quarlo::script {
namespace {

// Converts Lua data to NetValue and back, and tells whether a Lua value would convert to a given
// NetValue without building one. convert and convert_table call each other for nested tables, as
// do matches and pairs_match, with the depth growing by one per table. The two pairs must follow
// the same rules: a change in what one accepts or produces has to be made in the other too. Errors
// return as text whose location comes from a chain of ValuePath links living in the callers'
// frames.
bool is_utf8(const char* s, size_t len) { return utf8::valid(std::span(reinterpret_cast<const uint8_t*>(s), len)); }

NetValueResult convert(lua_State* L, int index, const ValuePath& path, int depth);

NetValueResult convert_table(lua_State* L, int index, const ValuePath& path, int depth) {
  // The outermost table has depth 0, so 24 nested tables convert and the 25th is refused.
  if (depth >= kMaxConversionDepth) {
    return err(fmt::format("{} nests deeper than {} tables", value_path(path), kMaxConversionDepth));
  }
  index = lua_absindex(L, index);
  // Each open level of nesting keeps its key and value on the Lua stack, so room is requested per
  // level rather than once.
  if (!lua_checkstack(L, 4)) return err(fmt::format("{} cannot be read: stack overflow", value_path(path)));
  lua_Unsigned border = lua_rawlen(L, index);
  net::NetMap record;
  size_t pairs = 0;
  bool string_keys = false, other_keys = false;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {  // key -2, value -1
    ++pairs;
    if (lua_type(L, -2) == LUA_TSTRING) {
      if (!string_keys) record.reserve(8);  // most records are small: one allocation for them
      string_keys = true;
      size_t len = 0;
      const char* key = lua_tolstring(L, -2, &len);
      if (!is_utf8(key, len)) {
        lua_pop(L, 2);
        return err(fmt::format("{} has a key that is not UTF-8", value_path(path)));
      }
      // The view points into the Lua string, which the key on the stack keeps alive while the
      // child converts; the record then takes its own copy.
      std::string_view key_view(key, len);
      NetValueResult item = convert(L, -1, path.field(key_view), depth + 1);
      if (!item) {
        lua_pop(L, 2);
        return item;
      }
      record.set(std::string(key_view), std::move(*item));
    } else {
      other_keys = true;
    }
    lua_pop(L, 1);
  }
  if (pairs == 0) return net::NetValue(net::NetList{});
  // {10, 20} has border 2 and two pairs, so it becomes a list. {[5] = true} has one pair but
  // border 0, and falls through to the refusal below.
  if (!string_keys && border == pairs) {
    net::NetList list;
    list.reserve(pairs);
    // A second pass by index is needed because lua_next promises no order.
    for (lua_Unsigned i = 1; i <= border; ++i) {
      lua_rawgeti(L, index, static_cast<lua_Integer>(i));
      NetValueResult item = convert(L, -1, path.at(i), depth + 1);
      // Popped before the result is tested, so success and failure both leave the stack balanced.
      lua_pop(L, 1);
      if (!item) return item;
      list.push_back(std::move(*item));
    }
    return net::NetValue(std::move(list));
  }
  if (!other_keys) return net::NetValue(std::move(record));
  return err(fmt::format("{} is neither an array (keys 1..n) nor a record (string keys)", value_path(path)));
}

NetValueResult convert(lua_State* L, int index, const ValuePath& path, int depth) {
  switch (lua_type(L, index)) {
    case LUA_TNIL:
      return net::NetValue();
    case LUA_TBOOLEAN:
      return net::NetValue(static_cast<bool>(lua_toboolean(L, index)));
    case LUA_TNUMBER: {
      // Integers are told apart from floats first: 3 becomes an Int and 3.0 a Num, and large
      // integers are not rounded through a double.
      if (lua_isinteger(L, index)) return net::NetValue(static_cast<int64_t>(lua_tointeger(L, index)));
      double x = lua_tonumber(L, index);
      if (!std::isfinite(x)) return err(fmt::format("{} is {}, not a finite number", value_path(path), number_text_nan(x)));
      return net::NetValue(x);
    }
    case LUA_TSTRING: {
      size_t len = 0;
      const char* s = lua_tolstring(L, index, &len);
      if (!is_utf8(s, len)) return err(fmt::format("{} is not UTF-8 text", value_path(path)));
      // The explicit length keeps any zero bytes inside the string.
      return net::NetValue(std::string(s, len));
    }
    case LUA_TTABLE:
      return convert_table(L, index, path, depth);
    default:
      return err(fmt::format("{} is a {}, not plain data", value_path(path), lua_type_name(L, index)));
  }
}

bool matches(lua_State* L, int index, const net::NetValue& value, int depth);

// The table's pairs, walked once: for a list its keys are exactly 1..n (so its border is n), for a
// record every key is a string the record holds; either way the pair count is the size.
bool pairs_match(lua_State* L, int index, const net::NetList* list, const net::NetMap* record, int depth) {
  // Too much nesting or too little stack counts as no match, with no message; the conversion
  // reports such a table as an error.
  if (depth >= kMaxConversionDepth || !lua_checkstack(L, 4)) return false;
  index = lua_absindex(L, index);
  size_t pairs = 0;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {  // key -2, value -1
    const net::NetValue* want = nullptr;
    if (list != nullptr) {
      if (lua_isinteger(L, -2)) {
        lua_Integer k = lua_tointeger(L, -2);
        // Lua keys start at 1: in a list of three, key 3 looks at element 2, while keys 0 and 4
        // leave `want` null and end the walk. Testing k >= 1 first keeps a negative key from
        // wrapping in the unsigned cast.
        if (k >= 1 && static_cast<lua_Unsigned>(k) <= list->size()) want = &(*list)[static_cast<size_t>(k - 1)];
      }
    } else if (lua_type(L, -2) == LUA_TSTRING) {
      size_t len = 0;
      const char* key = lua_tolstring(L, -2, &len);
      want = record->find(std::string_view(key, len));
    }
    if (want == nullptr || !matches(L, -1, *want, depth + 1)) {
      lua_pop(L, 2);
      return false;
    }
    ++pairs;
    lua_pop(L, 1);
  }
  // The walk proves only that each Lua pair is wanted, and the count catches what is absent: {a =
  // 1} against a record of a and b passes the loop, but 1 is not 2.
  return pairs == (list != nullptr ? list->size() : record->size());
}

bool matches(lua_State* L, int index, const net::NetValue& value, int depth) {
  switch (lua_type(L, index)) {
    case LUA_TNIL: return value.is_nil();
    case LUA_TBOOLEAN: return value.as_bool() && *value.as_bool() == static_cast<bool>(lua_toboolean(L, index));
    case LUA_TNUMBER:
      if (lua_isinteger(L, index)) return value.as_int() && *value.as_int() == lua_tointeger(L, index);
      // Compares bits because == treats 0.0 and -0.0 as equal, although they convert to different
      // values.
      return value.as_num() && std::bit_cast<uint64_t>(*value.as_num()) == std::bit_cast<uint64_t>(lua_tonumber(L, index));
    case LUA_TSTRING: {
      const std::string* text = value.as_str();
      size_t len = 0;
      const char* s = lua_tolstring(L, index, &len);
      return text && text->size() == len && std::memcmp(text->data(), s, len) == 0;
    }
    case LUA_TTABLE:
      if (const net::NetList* list = value.as_list()) return pairs_match(L, index, list, nullptr, depth);
      // The empty table converts to the empty list, never to a record.
      if (const net::NetMap* record = value.as_map()) return !record->empty() && pairs_match(L, index, nullptr, record, depth);
      return false;
    default: return false;
  }
}

void append_path(std::string& out, const ValuePath& path) {
  // The parent is written first, so the text reads from the root outward: root "state", field
  // "items", index 2, field "hp" gives state.items[2].hp.
  if (path.parent) append_path(out, *path.parent);
  switch (path.kind) {
    case ValuePath::Kind::Root:
      out += path.name;
      break;
    case ValuePath::Kind::Field:
      out += '.';
      out += path.name;
      break;
    case ValuePath::Kind::Index:
      fmt::format_to(std::back_inserter(out), "[{}]", path.index);
      break;
  }
}

}  // namespace

std::string value_path(const ValuePath& path) {
  std::string out;
  append_path(out, path);
  return out;
}

NetValueResult lua_to_net_value(lua_State* L, int index, std::string_view root_name) {
  return convert(L, index, ValuePath::root(root_name), 0);
}

NetValueResult lua_to_net_value_at(lua_State* L, int index, const ValuePath& path) { return convert(L, index, path, 0); }

// Goes past the type switch in convert, so the value at `index` must already be a table.
NetValueResult table_to_net_value(lua_State* L, int index, const ValuePath& path) {
  return convert_table(L, index, path, 0);
}

bool lua_matches_net_value(lua_State* L, int index, const net::NetValue& value) { return matches(L, index, value, 0); }

bool lua_matches_record(lua_State* L, int index, const net::NetMap& record) {
  // Calls pairs_match directly because matches refuses an empty record; here an empty table and an
  // empty record agree with zero pairs each.
  return lua_type(L, index) == LUA_TTABLE && pairs_match(L, index, nullptr, &record, 0);
}

void net_value_to_lua(lua_State* L, const net::NetValue& value) {
  // Three slots cover the table, a key and a value at this level; each recursive call asks for its
  // own, and a failure raises a Lua error.
  luaL_checkstack(L, 3, "network value too deep for the Lua stack");
  switch (value.kind()) {
    case net::NetValue::Kind::Nil:
      lua_pushnil(L);
      return;
    case net::NetValue::Kind::Bool:
      lua_pushboolean(L, *value.as_bool());
      return;
    case net::NetValue::Kind::Int:
      lua_pushinteger(L, static_cast<lua_Integer>(*value.as_int()));
      return;
    case net::NetValue::Kind::Num:
      lua_pushnumber(L, *value.as_num());
      return;
    case net::NetValue::Kind::Str: {
      const std::string& s = *value.as_str();
      lua_pushlstring(L, s.data(), s.size());
      return;
    }
    case net::NetValue::Kind::List: {
      const net::NetList& list = *value.as_list();
      // The size is only a preallocation hint, clamped because lua_createtable takes an int.
      lua_createtable(L, static_cast<int>(std::min<size_t>(list.size(), INT32_MAX)), 0);
      for (const net::NetValue& item : list) {
        if (item.is_nil()) continue;
        net_value_to_lua(L, item);
        // Appends at the current length plus one instead of the source position, so skipped nils
        // leave no hole: 1, nil, 3 becomes {1, 3}. The length is read while the item is on top,
        // which puts the table at -2.
        lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
      }
      return;
    }
    case net::NetValue::Kind::Map: {
      const net::NetMap& map = *value.as_map();
      lua_createtable(L, 0, static_cast<int>(std::min<size_t>(map.size(), INT32_MAX)));
      for (const net::NetEntry& entry : map) {
        // Skipped before the key is pushed, so nothing has to be popped.
        if (entry.value.is_nil()) continue;
        lua_pushlstring(L, entry.key.data(), entry.key.size());
        net_value_to_lua(L, entry.value);
        lua_rawset(L, -3);
      }
      return;
    }
  }
}

}  // namespace quarlo::script
