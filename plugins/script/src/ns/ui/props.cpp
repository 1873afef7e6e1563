// props.cpp: props tables. Reading one walks its keys once against the short known-field list; the
// edit distances behind the nearest-name hint are computed only when a key is unknown. Every read is
// raw, so a props table's metatable is never consulted.
#include "ns/ui/props.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quarlo::script {
namespace {

std::string joined_fields(FieldList known) {
  std::string out;
  for (const char* f : known) {
    if (!out.empty()) out += ", ";
    out += f;
  }
  return out;
}

// The hint is added only when some field is near enough; the full list of known fields appears
// either way.
ScriptError unknown_prop_error(const Props& p, std::string_view key, FieldList known) {
  if (std::optional<size_t> near = nearest_field(key, known)) {
    return props_error(p, fmt::format("unknown field \"{}\" (did you mean \"{}\"?; known fields: {})", key, known[*near],
                                      joined_fields(known)));
  }
  return props_error(p, fmt::format("unknown field \"{}\" (known fields: {})", key, joined_fields(known)));
}

// `at` is the stack index of the offending value, which must still be on the stack. The readers
// call this while their Pushed is alive, so -1 is the value just read, or the list element in
// prop_string_list.
ScriptError wrong_type(const Props& p, const char* field, std::string_view expected, int at) {
  return props_error(p, fmt::format("field {} expected {}, got {}", field, expected, lua_type_name(p.args->lua(), at)));
}

// Pops the value push_prop left when it goes.
struct Pushed {
  // Declared before the push in each reader, so every return path leaves the stack balanced. It
  // pops after the return value is built, which keeps string pointers and the -1 index valid until
  // then.
  lua_State* L;
  ~Pushed() { lua_pop(L, 1); }
};

}  // namespace

// A field counts only within its own hint_reach, so a key unlike all of them gets no suggestion.
// `best_distance` means nothing until `best` is set, hence the test order in the comparison.
std::optional<size_t> nearest_field(std::string_view key, FieldList known) {
  std::optional<size_t> best;
  size_t best_distance = 0;
  for (size_t i = 0; i < known.size(); ++i) {
    size_t d = edit_distance(key, known[i]);
    if (d > hint_reach(known[i])) continue;
    if (!best || d < best_distance) best = i, best_distance = d;  // ties keep the earlier field
  }
  return best;
}

ArgResult<Props> read_props(const CallArgs& args, int n, FieldList known) {
  auto table = arg_opt_table(args, n, "props");
  if (!table) return err(table.error());
  Props p{&args, n, table->value_or(0)};
  // Index 0 is never a real Lua stack slot, so it can mark a missing table; the readers then see
  // every field as nil.
  if (!p.table) return p;
  lua_State* L = args.lua();
  lua_pushnil(L);
  while (lua_next(L, p.table) != 0) {
    lua_pop(L, 1);  // the value; the key stays for the next step
    // The type is checked before lua_tolstring, which would turn a number key into a string in
    // place and confuse the next lua_next.
    if (lua_type(L, -1) != LUA_TSTRING) {
      ScriptError e = props_error(p, fmt::format("field names must be strings, got {}", lua_type_name(L, -1)));
      // Leaving the loop early leaves the key on the stack, so it is popped by hand; a finished
      // lua_next has already removed it.
      lua_pop(L, 1);
      return err(std::move(e));
    }
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    std::string_view key(s, len);
    if (std::none_of(known.begin(), known.end(), [&](const char* f) { return key == f; })) {
      // The error is built before the pop because `key` views the Lua string, which the stack
      // keeps alive.
      ScriptError e = unknown_prop_error(p, key, known);
      lua_pop(L, 1);
      return err(std::move(e));
    }
  }
  return p;
}

// Exactly one value is pushed on both paths, so the caller always pops one; Pushed relies on that.
int push_prop(const Props& p, const char* field) {
  lua_State* L = p.args->lua();
  if (!p.table) {
    lua_pushnil(L);
    return LUA_TNIL;
  }
  lua_pushstring(L, field);
  // The table index has to be absolute, since the field name now lies on top of the stack; the raw
  // get replaces that name with the value.
  return lua_rawget(L, p.table);
}

// A field holding false counts as set; only nil does not.
bool field_is_set(const Props& p, const char* field) {
  Pushed v{p.args->lua()};
  return push_prop(p, field) != LUA_TNIL;
}

// There is no truthiness here: 0 or "true" is a type error, and only nil takes the fallback.
ArgResult<bool> prop_bool(const Props& p, const char* field, bool fallback) {
  Pushed v{p.args->lua()};
  int t = push_prop(p, field);
  if (t == LUA_TNIL) return fallback;
  if (t != LUA_TBOOLEAN) return err(wrong_type(p, field, "boolean", -1));
  return lua_toboolean(v.L, -1) != 0;
}

ArgResult<double> prop_number(const Props& p, const char* field, double fallback) {
  Pushed v{p.args->lua()};
  int t = push_prop(p, field);
  if (t == LUA_TNIL) return fallback;
  // The type test keeps out numeric strings such as "5", which lua_tonumber alone would convert.
  if (t != LUA_TNUMBER) return err(wrong_type(p, field, "number", -1));
  return static_cast<double>(lua_tonumber(v.L, -1));
}

// Absent and zero stay apart: nil gives an empty optional, 0 gives 0 pixels. A field of 1.5 gives
// 12 pixels. For a bad size, the field's name is put in front of the message from
// grid_units_to_px.
ArgResult<std::optional<float>> prop_grid_units(const Props& p, const char* field) {
  Pushed v{p.args->lua()};
  int t = push_prop(p, field);
  if (t == LUA_TNIL) return std::optional<float>();
  if (t != LUA_TNUMBER) return err(wrong_type(p, field, "number (grid units)", -1));
  Result<float, std::string> px = grid_units_to_px(static_cast<double>(lua_tonumber(v.L, -1)));
  if (!px) return err(props_error(p, fmt::format("field {} {}", field, px.error())));
  return std::optional<float>(*px);
}

ArgResult<std::optional<std::string>> prop_string(const Props& p, const char* field) {
  Pushed v{p.args->lua()};
  int t = push_prop(p, field);
  if (t == LUA_TNIL) return std::optional<std::string>();
  if (t != LUA_TSTRING) return err(wrong_type(p, field, "string", -1));
  size_t len = 0;
  const char* s = lua_tolstring(v.L, -1, &len);
  // Copied by length, so embedded zero bytes survive and the result no longer depends on the Lua
  // value, which is popped on return.
  return std::optional<std::string>(std::string(s, len));
}

// The match is exact, including case. With the choices "top" and "bottom", "bottom" reads as 1, so
// the caller's meaning of each index follows the order of its list.
ArgResult<std::optional<size_t>> prop_choice(const Props& p, const char* field, ChoiceList choices) {
  Pushed v{p.args->lua()};
  int t = push_prop(p, field);
  if (t == LUA_TNIL) return std::optional<size_t>();
  if (t != LUA_TSTRING) return err(wrong_type(p, field, "string", -1));
  size_t len = 0;
  const char* s = lua_tolstring(v.L, -1, &len);
  std::string_view name(s, len);
  for (size_t i = 0; i < choices.size(); ++i) {
    if (name == choices[i]) return std::optional<size_t>(i);
  }
  std::string list;
  for (const char* c : choices) list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", c);
  return err(props_error(p, fmt::format("field {} expected one of {}, got \"{}\"", field, list, name)));
}

// Reads from index 1 up to the first nil, so {"a", nil, "b"} gives just "a", and other keys of the
// table are ignored. An empty table gives an empty list, unlike an absent field, which gives no
// list.
ArgResult<std::optional<std::vector<std::string>>> prop_string_list(const Props& p, const char* field) {
  Pushed v{p.args->lua()};
  int t = push_prop(p, field);
  if (t == LUA_TNIL) return std::optional<std::vector<std::string>>();
  if (t != LUA_TTABLE) return err(wrong_type(p, field, "{string}", -1));
  lua_State* L = v.L;
  // An absolute index, because each element is pushed above the list and would shift a relative
  // one.
  int list = lua_gettop(L);
  std::vector<std::string> out;
  for (lua_Integer i = 1;; ++i) {
    // Scoped to one round, so the element is popped on the next step, on the break and on an
    // error, before `v` pops the list.
    Pushed item{L};
    int it = lua_rawgeti(L, list, i);
    if (it == LUA_TNIL) break;
    if (it == LUA_TSTRING) {
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      out.emplace_back(s, len);
    } else if (lua_isinteger(L, -1)) {
      out.push_back(std::to_string(lua_tointeger(L, -1)));
    } else if (it == LUA_TNUMBER) {
      out.push_back(float_text(lua_tonumber(L, -1)));
    } else {
      return err(wrong_type(p, field, "{string}", -1));
    }
  }
  return std::optional<std::vector<std::string>>(std::move(out));
}

ScriptError props_error(const Props& p, std::string_view message) { return arg_error(*p.args, p.n, "props", message); }

Result<float, std::string> grid_units_to_px(double units) {
  // Doubling turns the half-unit rule into a whole-number test without rounding error: 1.5 gives 3
  // and passes as 12 pixels, 1.25 gives 2.5 and is refused. The finite test keeps out NaN and
  // infinity, and negative sizes are refused while 0 is allowed.
  if (std::isfinite(units) && units >= 0 && std::trunc(units * 2) == units * 2) return static_cast<float>(units) * 8.0f;
  return err("expected a multiple of 0.5 grid units (1 = 8 px), got " + format_grid_number(units));
}

std::string format_grid_number(double v) { return float_text(v); }

}  // namespace quarlo::script
