// stdlib.cpp: compiling the standard library once and installing it into a game state.
//
// The Teal modules are compiled without a game directory (they reach the engine only through
// `require("quarlo")`, which the game state answers), so one compiled text serves every state of the
// process. Two functions are taken out of their modules before the game runs: async's `step`, which
// the frame calls through the ScriptState, and math's `set_seed`, called once with the run seed.
#include "script_stdlib.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <string_view>

#include "quarlo/teal/teal_compiler.h"

namespace quarlo::script {
namespace {

// The order of compiling, running and installing; async uses quarlo.time, nothing here uses a later
// module; texgen paints through quarlo.image and quarlo.material and draws from quarlo.math.
// Registry keys of the async module and its hidden reset, set when the module is first installed.
constexpr const char* kAsyncModuleKey = "quarlo.async";
constexpr const char* kAsyncResetKey = "quarlo.async.reset";

constexpr std::string_view kTealModules[] = {"math", "array", "vec2", "string", "async", "format", "texgen"};
constexpr std::string_view kClassFile = "class.lua";

std::string_view source_of(std::span<const EmbeddedFile> sources, std::string_view file) {
  for (const EmbeddedFile& f : sources) {
    if (file == f.name) return f.text;
  }
  return {};
}

std::string chunk_name(std::string_view module) { return fmt::format("quarlo/{}.tl", module); }

// Loads `text` as a text chunk named "@" + name and calls it for `results` values; raises on failure.
void run_chunk(lua_State* L, std::string_view text, const std::string& name, int results) {
  std::string at_name = "@" + name;
  if (luaL_loadbufferx(L, text.data(), text.size(), at_name.c_str(), "t") != LUA_OK) lua_error(L);
  lua_call(L, 0, results);
}

// Moves field `name` of the table at the top out of it (the table's field becomes nil), leaving the
// value pushed above the table.
void take_field(lua_State* L, const char* name) {
  lua_getfield(L, -1, name);
  if (lua_type(L, -1) != LUA_TFUNCTION) luaL_error(L, "stdlib: the module has no %s function", name);
  lua_pushnil(L);
  lua_setfield(L, -3, name);
}

}  // namespace

Result<std::vector<StdlibModule>> compile_stdlib(std::span<const EmbeddedFile> sources) {
  std::vector<StdlibModule> out;
  for (std::string_view module : kTealModules) {
    std::string file = chunk_name(module);
    std::string source_file = fmt::format("{}.tl", module);
    auto lua = teal::with_teal_compile({}, source_of(sources, source_file), file);
    if (!lua) {
      std::string text;
      for (const teal::TealDiagnostic& d : lua.error()) text += (text.empty() ? "" : "\n") + teal::to_string(d);
      return err(std::move(text));
    }
    out.push_back({std::string(module), std::move(*lua)});
  }
  return out;
}

const Result<std::vector<StdlibModule>>& compiled_stdlib() {
  static const Result<std::vector<StdlibModule>> compiled = compile_stdlib(stdlib_source_files());
  return compiled;
}

void install_stdlib(lua_State* L, int quarlo_index, const StateHandle& state) {
  quarlo_index = lua_absindex(L, quarlo_index);
  auto seed = static_cast<lua_Integer>(state->time.seed);

  lua_getglobal(L, "math");
  lua_getfield(L, -1, "randomseed");
  lua_pushinteger(L, seed);
  lua_call(L, 1, 0);
  lua_pop(L, 1);

  const auto& compiled = compiled_stdlib();
  if (!compiled) luaL_error(L, "stdlib: %s", compiled.error().c_str());
  for (const StdlibModule& m : *compiled) {
    if (m.name == "async" && lua_getfield(L, LUA_REGISTRYINDEX, kAsyncModuleKey) == LUA_TTABLE) {
      // Installed again in the same Lua state (a test's load): the one module is kept, so that a test's
      // reference to it still reaches the tasks the engine steps; the tasks of the game before are
      // dropped unrun.
      lua_getfield(L, LUA_REGISTRYINDEX, kAsyncResetKey);
      lua_call(L, 0, 0);
      lua_setfield(L, quarlo_index, m.name.c_str());
      continue;
    }
    if (m.name == "async") lua_pop(L, 1);  // no module yet
    run_chunk(L, m.lua, chunk_name(m.name), 1);
    if (m.name == "async") {
      take_field(L, "step");
      state->async_step_ref = luaL_ref(L, LUA_REGISTRYINDEX);
      take_field(L, "reset");
      lua_setfield(L, LUA_REGISTRYINDEX, kAsyncResetKey);
      lua_pushvalue(L, -1);
      lua_setfield(L, LUA_REGISTRYINDEX, kAsyncModuleKey);
    } else if (m.name == "math") {
      take_field(L, "set_seed");
      lua_pushinteger(L, seed);
      lua_call(L, 1, 0);
    }
    lua_setfield(L, quarlo_index, m.name.c_str());
  }

  run_chunk(L, source_of(stdlib_source_files(), kClassFile), "quarlo/class.lua", 2);
  lua_setfield(L, LUA_REGISTRYINDEX, "quarlo.classes");
  lua_setfield(L, quarlo_index, "class");
}

}  // namespace quarlo::script
