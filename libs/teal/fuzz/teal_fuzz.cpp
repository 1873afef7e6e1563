// teal_fuzz.cpp: libFuzzer target of the Teal compiler. Whatever the input (random token streams
// from the dictionary, mutations of the conformance corpus), the driver's check and compile return
// normally: diagnostics, never a Lua error, each diagnostic with a message and a position. The
// lines of Lua the compiler runs guide the fuzzer.
#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quarlo/teal/teal_sources.h"

namespace {

const char kDeclarations[] = "local record quarlo\n   log: function(string)\nend\nreturn quarlo\n";

[[noreturn]] void fault(const char* what, lua_State* lua) {
  std::fprintf(stderr, "teal_fuzz: %s: %s\n", what, lua ? luaL_tolstring(lua, -1, nullptr) : "");
  std::abort();
}

// Coverage of the compiler's Lua code for libFuzzer: each pair of consecutive lines run (the joined
// compiler is one chunk, so a line number names a place) bumps a counter in the section libFuzzer
// reads as extra coverage.
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t lua_edges[1 << 16];
int previous_line = 0;

void line_hook(lua_State*, lua_Debug* ar) {
  const int line = ar->currentline;
  lua_edges[(static_cast<unsigned>(previous_line) * 31u ^ static_cast<unsigned>(line)) & 0xffffu]++;
  previous_line = line;
}

// The driver's resolver: no module exists.
int no_modules(lua_State* lua) {
  lua_pushnil(lua);
  lua_pushstring(lua, "no modules while fuzzing");
  return 2;
}

struct Compiler {
  lua_State* lua = nullptr;
  int check = 0;
  int compile = 0;
};

Compiler load() {
  Compiler c;
  c.lua = luaL_newstate();
  luaL_openlibs(c.lua);
  std::string_view tl = quarlo::teal::compiler_source();
  if (luaL_loadbufferx(c.lua, tl.data(), tl.size(), "@tl.lua", "t") != LUA_OK || lua_pcall(c.lua, 0, 1, 0) != LUA_OK) {
    fault("loading the compiler", c.lua);
  }
  std::string_view driver = quarlo::teal::driver_source();
  if (luaL_loadbufferx(c.lua, driver.data(), driver.size(), "@teal-driver", "t") != LUA_OK) fault("loading the driver", c.lua);
  lua_insert(c.lua, -2);
  lua_pushcfunction(c.lua, no_modules);
  if (lua_pcall(c.lua, 2, 1, 0) != LUA_OK) fault("running the driver", c.lua);
  lua_getfield(c.lua, -1, "check");
  c.check = luaL_ref(c.lua, LUA_REGISTRYINDEX);
  lua_getfield(c.lua, -1, "compile");
  c.compile = luaL_ref(c.lua, LUA_REGISTRYINDEX);
  lua_settop(c.lua, 0);
  lua_sethook(c.lua, line_hook, LUA_MASKLINE, 0);
  return c;
}

// Every entry of the diagnostics list at `index` has a message and a line and column >= 0.
void expect_diagnostics(lua_State* lua, int index) {
  if (!lua_istable(lua, index)) fault("diagnostics are not a table", nullptr);
  lua_Integer n = static_cast<lua_Integer>(lua_rawlen(lua, index));
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_rawgeti(lua, index, i);
    lua_getfield(lua, -1, "message");
    if (!lua_isstring(lua, -1) || lua_rawlen(lua, -1) == 0) fault("a diagnostic without a message", nullptr);
    lua_getfield(lua, -2, "line");
    lua_getfield(lua, -3, "column");
    if (!lua_isinteger(lua, -1) || !lua_isinteger(lua, -2) || lua_tointeger(lua, -1) < 0 || lua_tointeger(lua, -2) < 0) {
      fault("a diagnostic without a position", nullptr);
    }
    lua_pop(lua, 4);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Compiler c = load();
  lua_State* lua = c.lua;
  const char* text = reinterpret_cast<const char*>(data);

  lua_rawgeti(lua, LUA_REGISTRYINDEX, c.check);
  lua_pushlstring(lua, text, size);
  lua_pushliteral(lua, "fuzz.tl");
  lua_pushstring(lua, kDeclarations);
  if (lua_pcall(lua, 3, 1, 0) != LUA_OK) fault("check raised a Lua error", lua);
  expect_diagnostics(lua, -1);
  const bool clean = lua_rawlen(lua, -1) == 0;
  lua_settop(lua, 0);

  lua_rawgeti(lua, LUA_REGISTRYINDEX, c.compile);
  lua_pushlstring(lua, text, size);
  lua_pushliteral(lua, "fuzz.tl");
  if (lua_pcall(lua, 2, 2, 0) != LUA_OK) fault("compile raised a Lua error", lua);
  if (!lua_isstring(lua, 1)) {
    expect_diagnostics(lua, 2);
    if (clean) fault("a program that checks clean did not compile", nullptr);
  }
  lua_settop(lua, 0);
  lua_gc(lua, LUA_GCSTEP, 0);
  return 0;
}
