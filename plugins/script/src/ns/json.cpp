// json.cpp: Lua tables to JSON values and back.
//
// To JSON: every key of a table is classified before any value converts, so a table's key fault is
// reported before its values' faults; the recursion is bounded by the table depth limit, which also
// catches cycles without remembering visited tables. A table reached twice is written out twice, so a
// few shared tables can stand for an exponential amount of text: the conversion counts the values it
// makes and the text they will take, and stops at a budget. From JSON: the depth is checked first (bounded
// recursion), then the value is built in one recursive walk that never touches a metatable.
#include "ns/json.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "binding.h"
#include "errors.h"
#include "quarlo/core/utf8.h"

namespace quarlo::script {
namespace {

using nlohmann::json;

JsonConvertError fail(const KeyPath& path, std::string message) { return {key_path_text(path), std::move(message)}; }

bool lua_string_valid(lua_State* L, int index) {
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  return utf8::valid(std::string_view(s, len));
}

std::string lua_string_at(lua_State* L, int index) {
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  return std::string(s, len);
}

// Pushes the value; every table level needs a few stack slots.
void push_json(lua_State* L, const json& value) {
  luaL_checkstack(L, 4, "JSON value too deep for the Lua stack");
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded: lua_pushnil(L); return;
    case json::value_t::boolean: lua_pushboolean(L, value.get<bool>()); return;
    case json::value_t::number_integer: lua_pushinteger(L, value.get<int64_t>()); return;
    case json::value_t::number_unsigned: {
      uint64_t u = value.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) lua_pushinteger(L, static_cast<lua_Integer>(u));
      else lua_pushnumber(L, static_cast<double>(u));
      return;
    }
    case json::value_t::number_float: lua_pushnumber(L, value.get<double>()); return;
    case json::value_t::string: {
      const std::string& s = value.get_ref<const std::string&>();
      lua_pushlstring(L, s.data(), s.size());
      return;
    }
    case json::value_t::binary: lua_pushnil(L); return;  // never made by the reader
    case json::value_t::array: {
      lua_createtable(L, static_cast<int>(std::min<size_t>(value.size(), INT32_MAX)), 0);
      lua_Integer i = 0;
      for (const json& item : value) {
        ++i;
        if (item.is_null()) continue;
        push_json(L, item);
        lua_rawseti(L, -2, i);
      }
      return;
    }
    case json::value_t::object: {
      lua_createtable(L, 0, static_cast<int>(std::min<size_t>(value.size(), INT32_MAX)));
      for (const auto& [key, item] : value.items()) {
        lua_pushlstring(L, key.data(), key.size());
        push_json(L, item);
        lua_rawset(L, -3);
      }
      return;
    }
  }
}

// What one conversion may still make; a value costs one, its text its bytes (numbers at most 24).
struct Budget {
  size_t values = kMaxJsonValues;
  size_t text = kMaxJsonText;

  // False once either runs out; a key costs text alone.
  bool spend(size_t bytes, size_t count = 1) {
    if (values < count || text < bytes) return false;
    values -= count;
    text -= bytes;
    return true;
  }
};

JsonConvertError over_budget(const Budget& b) {
  if (b.values == 0 && b.text > 0) return {"", fmt::format("expands past {} values", kMaxJsonValues)};
  return {"", fmt::format("expands past {} MiB of JSON text", kMaxJsonText >> 20)};
}

Result<json, JsonConvertError> convert(lua_State* L, int index, KeyPath& path, Budget& budget);

bool within_depth(const json& value, size_t depth, size_t limit) {
  if (!value.is_array() && !value.is_object()) return true;
  if (depth > limit) return false;
  for (const json& item : value) {
    if (!within_depth(item, depth + 1, limit)) return false;
  }
  return true;
}

}  // namespace

std::string key_path_text(const KeyPath& path) {
  std::string out;
  for (const KeyStep& step : path) {
    if (const auto* key = std::get_if<std::string>(&step)) {
      if (!out.empty()) out += '.';
      out += *key;
    } else {
      out += fmt::format("[{}]", std::get<int64_t>(step));
    }
  }
  return out;
}

std::string to_string(const JsonConvertError& e) {
  std::string out;
  if (!e.path.empty()) out = fmt::format("field \"{}\" ", e.path);
  return out + e.message + ", not serializable";
}

Result<json, JsonConvertError> table_to_json(lua_State* L, int index) {
  KeyPath path;
  return value_to_json(L, index, path);
}

Result<json, JsonConvertError> value_to_json(lua_State* L, int index, KeyPath& path) {
  Budget budget;
  return convert(L, index, path, budget);
}

namespace {

Result<json, JsonConvertError> convert(lua_State* L, int index, KeyPath& path, Budget& budget) {
  index = lua_absindex(L, index);
  size_t bytes = lua_type(L, index) == LUA_TSTRING ? lua_rawlen(L, index) + 2 : 24;
  if (!budget.spend(bytes)) return err(over_budget(budget));
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN: return json(static_cast<bool>(lua_toboolean(L, index)));
    case LUA_TNUMBER: {
      if (lua_isinteger(L, index)) return json(static_cast<int64_t>(lua_tointeger(L, index)));
      double v = lua_tonumber(L, index);
      if (!std::isfinite(v)) return err(fail(path, fmt::format("is {} (not a finite number)", float_text(v))));
      return json(v);
    }
    case LUA_TSTRING:
      if (!lua_string_valid(L, index)) return err(fail(path, "is a string that is not valid UTF-8"));
      return json(lua_string_at(L, index));
    case LUA_TTABLE: break;
    default: return err(fail(path, fmt::format("is a {}", lua_type_name(L, index))));
  }

  if (path.size() >= kMaxTableDepth) {
    return err(fail(path, fmt::format("nests deeper than {} tables (a cycle?)", kMaxTableDepth)));
  }
  luaL_checkstack(L, 4, "table too deep for the Lua stack");
  const int top = lua_gettop(L);
  std::vector<int64_t> int_keys;
  std::vector<std::string> string_keys;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    lua_pop(L, 1);  // the value; the key stays for the next step
    switch (lua_type(L, -1)) {
      case LUA_TNUMBER:
        if (!lua_isinteger(L, -1)) {
          lua_settop(L, top);
          return err(fail(path, "has a non-integer number key"));
        }
        int_keys.push_back(lua_tointeger(L, -1));
        break;
      case LUA_TSTRING:
        if (!lua_string_valid(L, -1)) {
          lua_settop(L, top);
          return err(fail(path, "has a key that is not valid UTF-8"));
        }
        string_keys.push_back(lua_string_at(L, -1));
        break;
      default: {
        std::string type(lua_type_name(L, -1));
        lua_settop(L, top);
        return err(fail(path, fmt::format("has a {} key", type)));
      }
    }
  }
  if (!int_keys.empty() && !string_keys.empty()) return err(fail(path, "mixes integer and string keys"));

  if (int_keys.empty()) {
    std::sort(string_keys.begin(), string_keys.end());
    json object = json::object();
    for (std::string& key : string_keys) {
      lua_pushlstring(L, key.data(), key.size());
      lua_rawget(L, index);
      if (!budget.spend(key.size() + 3, 0)) {
        lua_pop(L, 1);
        return err(over_budget(budget));
      }
      path.emplace_back(key);
      auto v = convert(L, -1, path, budget);
      path.pop_back();
      lua_pop(L, 1);
      if (!v) return v;
      object[std::move(key)] = std::move(*v);
    }
    return object;
  }

  std::sort(int_keys.begin(), int_keys.end());
  for (size_t i = 0; i < int_keys.size(); ++i) {
    if (int_keys[i] != static_cast<int64_t>(i + 1)) return err(fail(path, "has integer keys that are not a 1..n sequence"));
  }
  json array = json::array();
  for (int64_t k : int_keys) {
    lua_rawgeti(L, index, k);
    path.emplace_back(k);
    auto v = convert(L, -1, path, budget);
    path.pop_back();
    lua_pop(L, 1);
    if (!v) return v;
    array.push_back(std::move(*v));
  }
  return array;
}

}  // namespace

std::string json_to_text(const json& value) {
  try {
    return value.dump();
  } catch (const json::exception&) {
    return {};
  }
}

std::optional<json> parse_json_table(std::span<const uint8_t> bytes) {
  json value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded() || !(value.is_object() || value.is_array())) return std::nullopt;
  return value;
}

bool json_within_depth(const json& value, size_t limit) { return within_depth(value, 1, limit); }

Result<void> json_to_lua(lua_State* L, const json& value) {
  if (!json_within_depth(value)) return err(fmt::format("nests deeper than {} levels", kMaxJsonDepth));
  push_json(L, value);
  return {};
}

}  // namespace quarlo::script
