// lua_bench_call.h: a benchmark's Lua state, and its Lua chunk that returns the function to time, kept in
// the registry and called once per iteration; a Lua error ends the benchmark with its message.
#pragma once

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <optional>

#include "runtime.h"
#include "script_state.h"

namespace quarlo::bench {

// A Lua state over `s` with every quarlo namespace; null (the benchmark skipped) when it cannot be made.
// The caller closes it.
inline lua_State* open_bench_lua(benchmark::State& state, const script::StateHandle& s) {
  auto lua = script::create_lua_state(s);
  if (!lua) {
    state.SkipWithError(lua.error().message.c_str());
    return nullptr;
  }
  return *lua;
}

// Runs `code`, which returns a function, and keeps that function; none (the benchmark skipped) on error.
inline std::optional<int> load_timed_function(benchmark::State& state, lua_State* L, const char* code) {
  if (luaL_dostring(L, code) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    return std::nullopt;
  }
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Calls the kept function; false (the benchmark skipped) when it raised.
inline bool call_timed_function(benchmark::State& state, lua_State* L, int fn) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
  if (lua_pcall(L, 0, 0, 0) == LUA_OK) return true;
  state.SkipWithError(lua_tostring(L, -1));
  return false;
}

}  // namespace quarlo::bench
