// errors.cpp: error text, Lua error parsing and the error object.
//
// The error object is a full userdata holding a ScriptError, with a metatable kept in the registry
// under "quarlo.ScriptError". Lua passes non-string error values through pcall and error() untouched,
// so the record keeps the file and line of the API call however far it travels. The metatable is
// protected from game code; even so its __gc may run on a live object only once, so the block holds
// a live flag and a freed record is never read again.
#include "errors.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <charconv>
#include <new>

namespace quarlo::script {
namespace {

constexpr const char* kErrorMeta = "quarlo.ScriptError";

struct ErrorBlock {
  ScriptError error;
  bool live = true;  // false once __gc destroyed the record
};

int error_gc(lua_State* L) {
  auto* block = static_cast<ErrorBlock*>(luaL_testudata(L, 1, kErrorMeta));
  if (block && block->live) {
    block->live = false;
    block->error.~ScriptError();
  }
  return 0;
}

int error_tostring(lua_State* L) {
  const ScriptError* e = to_script_error(L, 1);
  std::string text = e ? to_string(*e) : std::string("(released error)");
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// One operand of a concatenation with an error object: the error's text, or a string or number as
// Lua's own `..` writes it. Any other value is refused with Lua's own message.
std::string concat_operand(lua_State* L, int index) {
  if (const ScriptError* e = to_script_error(L, index)) return to_string(*e);
  if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
    size_t len = 0;
    const char* s = lua_tolstring(L, index, &len);
    return std::string(s, len);
  }
  luaL_error(L, "attempt to concatenate a %s value", luaL_typename(L, index));
  return {};
}

// "caught: " .. e and e .. "\n" read as the error's text, so a caught error works where a string did.
int error_concat(lua_State* L) {
  std::string text = concat_operand(L, 1);
  text += concat_operand(L, 2);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// The text of an error value. No metamethod runs: this is called outside any protected call.
std::string error_value_text(lua_State* L, int index) {
  size_t len = 0;
  if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
    const char* s = lua_tolstring(L, index, &len);
    return std::string(s, len);
  }
  return fmt::format("(error object is a {} value)", luaL_typename(L, index));
}

bool parse_line(std::string_view part, uint32_t& line) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), line);
  return ec == std::errc() && end == part.data() + part.size();
}

}  // namespace

std::string to_string(const ScriptError& e) {
  std::string out;
  if (!e.file.empty()) {
    out += e.file;
    out += ':';
    if (e.line > 0) out += fmt::format("{}:", e.line);
    out += ' ';
  }
  if (!e.function.empty()) {
    out += e.function;
    out += ": ";
  }
  out += e.message;
  return out;
}

std::string to_string(const LoadError& e) {
  if (const auto* s = std::get_if<ScriptError>(&e)) return to_string(*s);
  return teal::to_string(std::get<teal::TealDiagnostic>(e));
}

ScriptError parse_lua_error_message(std::string_view text) {
  std::string_view head = text;
  if (size_t cut = head.find("\nstack traceback:"); cut != std::string_view::npos) head = head.substr(0, cut);
  while (!head.empty() && (head.back() == ' ' || head.back() == '\t' || head.back() == '\n' || head.back() == '\r'))
    head.remove_suffix(1);

  size_t colon = head.find(':');
  if (colon != std::string_view::npos) {
    std::string_view file = head.substr(0, colon);
    std::string_view rest = head.substr(colon + 1);
    size_t sep = rest.find(": ");
    uint32_t line = 0;
    if (sep != std::string_view::npos && !file.empty() && file.find(' ') == std::string_view::npos &&
        parse_line(rest.substr(0, sep), line)) {
      return ScriptError{std::string(file), line, "", std::string(rest.substr(sep + 2))};
    }
  }
  return ScriptError{"", 0, "", std::string(head)};
}

ScriptError script_error_from_lua(lua_State* L, int status, int index) {
  if (const ScriptError* carried = to_script_error(L, index)) return *carried;
  if (status == LUA_ERRMEM) {
    size_t len = 0;
    const char* s = lua_tolstring(L, index, &len);
    return ScriptError{"", 0, "", fmt::format("out of memory: {}", s ? std::string_view(s, len) : "not enough memory")};
  }
  return parse_lua_error_message(error_value_text(L, index));
}

void push_script_error(lua_State* L, const ScriptError& e) {
  void* block = lua_newuserdatauv(L, sizeof(ErrorBlock), 0);
  new (block) ErrorBlock{e};
  if (luaL_newmetatable(L, kErrorMeta)) {
    lua_pushcfunction(L, error_gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, error_tostring);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, error_concat);
    lua_setfield(L, -2, "__concat");
    protect_metatable(L, -1);
  }
  lua_setmetatable(L, -2);
}

const ScriptError* to_script_error(lua_State* L, int index) {
  const auto* block = static_cast<const ErrorBlock*>(luaL_testudata(L, index, kErrorMeta));
  return block && block->live ? &block->error : nullptr;
}

void protect_metatable(lua_State* L, int index) {
  index = lua_absindex(L, index);
  lua_pushboolean(L, 0);
  lua_setfield(L, index, "__metatable");
}

CallerLocation caller_location(lua_State* L) {
  lua_Debug ar;
  if (!lua_getstack(L, 1, &ar) || !lua_getinfo(L, "Sl", &ar)) return {};
  CallerLocation at;
  if (ar.source && ar.source[0] == '@') at.file = ar.source + 1;
  if (ar.currentline > 0) at.line = static_cast<uint32_t>(ar.currentline);
  return at;
}

std::string_view lua_type_name(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return "boolean";
    case LUA_TNUMBER: return "number";
    case LUA_TSTRING: return "string";
    case LUA_TTABLE: return "table";
    case LUA_TFUNCTION: return "function";
    case LUA_TTHREAD: return "thread";
    case LUA_TLIGHTUSERDATA: return "userdata";
    case LUA_TUSERDATA: return to_script_error(L, index) ? "error" : "userdata";
    default: return "other";
  }
}

}  // namespace quarlo::script
