// carry_state.cpp: the deep copy of Game.state from the old Lua state into the new one.
//
// The copy runs inside one protected call of the new state, so a memory error while building the copy
// ends it with the place it was at. The old state is only read (raw iteration, no metamethods). Every
// table copied is remembered (old table to new table) in a scratch table of the new state, so a table
// reached twice is copied once and the two references stay one table in the new version; a table on
// its own path is never finished before it is met again, so a cycle still runs into the depth limit.
#include "carry_state.h"

#include <lua.hpp>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "binding.h"
#include "ns/assets/assets.h"
#include "quarlo/core/utf8.h"
#include "runtime.h"

namespace quarlo::script {
namespace {

constexpr const char* kOnlyPlainData =
    "{}; only plain data (nil, booleans, numbers, strings, tables) crosses a reload, so the new version "
    "starts with its own Game.state";

struct CopyContext {
  lua_State* from = nullptr;          // the old version's state, read only
  lua_State* to = nullptr;            // the new version's state
  int classes = 0;                    // stack index in `to` of the new class registry; 0 none
  int copies = 0;                     // stack index in `to` of old table (light userdata) -> new table
  std::string path = "Game.state";    // the value being copied
  std::optional<std::string> failure; // the copy's message once it failed
};

bool fail(CopyContext& x, std::string message) {
  x.failure = std::move(message);
  return false;
}

bool copy_value(CopyContext& x, int at, int depth);

// Appends the key's segment to the path; false for a key that cannot cross.
bool append_key_segment(CopyContext& x, int key) {
  lua_State* L = x.from;
  switch (lua_type(L, key)) {
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, key, &n);  // a string key: no conversion in place
      x.path += '.';
      x.path += utf8::decode_lossy(std::span(reinterpret_cast<const uint8_t*>(s), n));
      return true;
    }
    case LUA_TNUMBER:
      x.path += lua_isinteger(L, key) ? fmt::format("[{}]", lua_tointeger(L, key))
                                      : fmt::format("[{}]", float_text(lua_tonumber(L, key)));
      return true;
    case LUA_TBOOLEAN:
      x.path += lua_toboolean(L, key) ? "[true]" : "[false]";
      return true;
    default:
      if (value_handle(L, key)) {
        x.path += "[<handle>]";
        return true;
      }
      return fail(x, fmt::format("{} has a {} key", x.path, lua_type_name(L, key)));
  }
}

// Pushes onto `to` the new version's class for an instance of a quarlo.class class; false pushes nothing.
bool push_new_class(CopyContext& x, int table) {
  lua_State* L = x.from;
  if (x.classes == 0 || !lua_getmetatable(L, table)) return false;
  int top = lua_gettop(L);
  int meta = top;
  std::optional<std::string> name;
  lua_pushliteral(L, "__index");
  lua_rawget(L, meta);
  bool own_index = lua_rawequal(L, -1, meta);
  if (own_index) {
    lua_pushliteral(L, "class_name");
    lua_rawget(L, meta);
    if (lua_type(L, -1) == LUA_TSTRING) {
      size_t n = 0;
      const char* s = lua_tolstring(L, -1, &n);
      name.emplace(s, n);
    }
  }
  lua_settop(L, top - 1);
  if (!name) return false;
  lua_pushlstring(x.to, name->data(), name->size());
  if (lua_rawget(x.to, x.classes) == LUA_TTABLE) return true;
  lua_pop(x.to, 1);
  return false;
}

bool copy_table(CopyContext& x, int table, int depth) {
  if (depth >= kMaxCarryDepth) {
    return fail(x, fmt::format("{} nests deeper than {} tables (a cycle?)", x.path, kMaxCarryDepth));
  }
  const void* id = lua_topointer(x.from, table);
  if (lua_rawgetp(x.to, x.copies, id) == LUA_TTABLE) return true;  // copied before: shared
  lua_pop(x.to, 1);
  if (!lua_checkstack(x.from, 4)) return fail(x, fmt::format("{} cannot be read: {}", x.path, "stack overflow"));
  luaL_checkstack(x.to, 6, "copying Game.state");
  lua_newtable(x.to);
  int copy = lua_gettop(x.to);
  lua_pushnil(x.from);
  while (lua_next(x.from, table) != 0) {
    int key = lua_absindex(x.from, -2);
    size_t mark = x.path.size();
    if (!append_key_segment(x, key)) return false;
    if (!copy_value(x, key, depth + 1) || !copy_value(x, key + 1, depth + 1)) return false;
    x.path.resize(mark);
    lua_rawset(x.to, copy);
    lua_pop(x.from, 1);
  }
  if (push_new_class(x, table)) lua_setmetatable(x.to, copy);
  lua_pushvalue(x.to, copy);
  lua_rawsetp(x.to, x.copies, id);
  return true;
}

// Pushes the copy of the old state's value at `at` onto `to`; false (the failure set) when it cannot cross.
bool copy_value(CopyContext& x, int at, int depth) {
  lua_State* L = x.from;
  switch (lua_type(L, at)) {
    case LUA_TNIL: lua_pushnil(x.to); return true;
    case LUA_TBOOLEAN: lua_pushboolean(x.to, lua_toboolean(L, at)); return true;
    case LUA_TNUMBER:
      if (lua_isinteger(L, at)) lua_pushinteger(x.to, lua_tointeger(L, at));
      else lua_pushnumber(x.to, lua_tonumber(L, at));
      return true;
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, at, &n);
      lua_pushlstring(x.to, s, n);
      return true;
    }
    case LUA_TTABLE: return copy_table(x, at, depth);
    default:
      if (std::optional<AssetHandleRef> h = value_handle(L, at)) {
        handle_userdata(x.to, h->index, h->kind);
        return true;
      }
      return fail(x, fmt::format("{} is a {}", x.path, lua_type_name(L, at)));
  }
}

// In `to`: (context) -> the copy of the value on top of the old state's stack, or nothing on failure.
int copy_entry(lua_State* L) {
  auto& x = *static_cast<CopyContext*>(lua_touserdata(L, 1));
  lua_getfield(L, LUA_REGISTRYINDEX, "quarlo.classes");
  x.classes = lua_istable(L, -1) ? lua_gettop(L) : 0;
  lua_newtable(L);
  x.copies = lua_gettop(L);
  int from_top = lua_gettop(x.from);
  bool copied = copy_value(x, from_top, 0);
  lua_settop(x.from, from_top);
  return copied ? 1 : 0;
}

int get_state_field(lua_State* L) {  // (Game) -> Game.state
  lua_getfield(L, 1, "state");
  return 1;
}

int set_state_field(lua_State* L) {  // (Game, value)
  lua_settop(L, 2);
  lua_setfield(L, 1, "state");
  return 0;
}

std::string pop_error_text(lua_State* L, int status) {
  std::string text = to_string(script_error_from_lua(L, status, -1));
  lua_pop(L, 1);
  return text;
}

}  // namespace

Result<bool, ScriptError> carry_game_state(ScriptRuntime& old_rt, ScriptRuntime& new_rt, std::string_view entry_name) {
  auto error = [&](std::string message) { return err(ScriptError{std::string(entry_name), 0, "", std::move(message)}); };
  if (!old_rt.has_game() || !new_rt.has_game()) return false;
  lua_State* from = old_rt.lua();
  lua_State* to = new_rt.lua();
  int from_base = lua_gettop(from);

  lua_pushcfunction(from, get_state_field);
  old_rt.push_game();
  if (int status = lua_pcall(from, 1, 1, 0); status != LUA_OK) {
    return error(fmt::format("Game.state cannot be read: {}", pop_error_text(from, status)));
  }
  if (lua_isnil(from, -1)) {
    lua_settop(from, from_base);
    return false;
  }

  CopyContext x;
  x.from = from;
  x.to = to;
  lua_pushcfunction(to, copy_entry);
  lua_pushlightuserdata(to, &x);
  int status = lua_pcall(to, 1, 1, 0);
  lua_settop(from, from_base);
  if (status != LUA_OK) {
    std::string text = pop_error_text(to, status);
    return error(fmt::format(kOnlyPlainData, fmt::format("{} cannot be copied: {}", x.path, text)));
  }
  if (x.failure) {
    lua_pop(to, 1);
    return error(fmt::format(kOnlyPlainData, *x.failure));
  }

  int copy = lua_gettop(to);
  lua_pushcfunction(to, set_state_field);
  new_rt.push_game();
  lua_pushvalue(to, copy);
  status = lua_pcall(to, 2, 0, 0);
  lua_remove(to, copy);
  if (status != LUA_OK) return error(fmt::format("Game.state cannot be set: {}", pop_error_text(to, status)));
  return true;
}

}  // namespace quarlo::script
