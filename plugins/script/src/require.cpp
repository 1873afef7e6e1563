// require.cpp: the global require.
//
// Its upvalues: 1 the quarlo table, 2 the loading chain (a userdata holding the names of the modules
// running now, outermost first). A module's value is kept in the registry's loaded table; a failed load
// or run keeps nothing, and the chain is restored however the module's chunk ends (the guard below
// runs while a Lua error unwinds, since Lua is built as C++).
#include "require.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <new>
#include <string>
#include <vector>

#include "binding.h"
#include "modules.h"
#include "packed.h"

namespace quarlo::script {
namespace {

constexpr const char* kLoadedKey = "quarlo.require.loaded";

using LoadingChain = std::vector<std::string>;

// Empties the chain rather than destroying it, so a second call finds a valid empty vector.
int chain_gc(lua_State* L) {
  if (auto* chain = static_cast<LoadingChain*>(lua_touserdata(L, 1))) LoadingChain().swap(*chain);
  return 0;
}

struct ChainEntry {
  LoadingChain& chain;
  ChainEntry(LoadingChain& c, std::string name) : chain(c) { chain.push_back(std::move(name)); }
  ~ChainEntry() { chain.pop_back(); }
};

// Loads the module's chunk onto the stack, or gives the message for the require call.
Result<void, ScriptError> load_chunk(lua_State* L, const CallArgs& args, const std::string& name) {
  ScriptState& state = script_state(L);
  SharedEntries image = state.image;  // copied out: the state is not held while the module loads
  std::optional<std::filesystem::path> game_dir = state.game_dir;
  bool test_mode = state.test != nullptr;

  std::string chunk_name;
  int status = LUA_OK;
  if (image) {
    auto found = resolve_image_module(*image, name);
    if (!found) return err(call_error(args, found.error()));
    chunk_name = "@" + found->path;
    status = luaL_loadbufferx(L, reinterpret_cast<const char*>(found->bytes.data()), found->bytes.size(),
                              chunk_name.c_str(), "b");
  } else {
    if (!game_dir) return err(call_error(args, fmt::format("module '{}' not found: no game directory is set", name)));
    auto loaded = load_module(*game_dir, name, test_mode);
    if (!loaded) return err(call_error(args, loaded.error()));
    chunk_name = "@" + loaded->module.file;
    status = luaL_loadbufferx(L, loaded->source.data(), loaded->source.size(), chunk_name.c_str(), "t");
  }
  if (status != LUA_OK) {
    ScriptError e = script_error_from_lua(L, status, -1);
    lua_pop(L, 1);
    return err(call_error_from_script_error(args, e));
  }
  return {};
}

Result<int, ScriptError> require_impl(lua_State* L) {
  CallArgs args(L, "require");
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  if (*name == "quarlo") {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
  }
  lua_getfield(L, LUA_REGISTRYINDEX, kLoadedKey);
  int loaded = lua_gettop(L);
  lua_pushlstring(L, name->data(), name->size());
  lua_rawget(L, loaded);
  if (!lua_isnil(L, -1)) return 1;
  lua_pop(L, 1);

  auto& chain = *static_cast<LoadingChain*>(lua_touserdata(L, lua_upvalueindex(2)));
  for (const std::string& running : chain) {
    if (running != *name) continue;
    std::string cycle;
    for (const std::string& n : chain) cycle += n + " -> ";
    return err(call_error(args, fmt::format("module '{}' is required while it loads (a cycle: {}{})", *name, cycle, *name)));
  }

  auto chunk = load_chunk(L, args, *name);
  if (!chunk) return err(chunk.error());
  lua_pushlstring(L, name->data(), name->size());
  {
    ChainEntry running(chain, *name);
    lua_call(L, 1, 1);
  }
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_pushboolean(L, 1);
  }
  lua_pushlstring(L, name->data(), name->size());
  lua_pushvalue(L, -2);
  lua_rawset(L, loaded);
  return 1;
}

}  // namespace

void require_loaded_table(lua_State* L) {
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kLoadedKey);
}

void install_require(lua_State* L, int quarlo_index, const StateHandle&) {
  quarlo_index = lua_absindex(L, quarlo_index);
  require_loaded_table(L);
  lua_pushvalue(L, quarlo_index);
  void* block = lua_newuserdatauv(L, sizeof(LoadingChain), 0);
  new (block) LoadingChain();
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, chain_gc);
  lua_setfield(L, -2, "__gc");
  protect_metatable(L, -1);
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, lua_entry<require_impl>, 2);
  lua_setglobal(L, "require");
}

}  // namespace quarlo::script
