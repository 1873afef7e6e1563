// bench_lua_state.h: a benchmark's game Lua state with every quarlo namespace installed, logging at warn,
// and a runner of set-up code that ends the benchmark program on a Lua error.
#pragma once

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "quarlo/log/log.h"
#include "runtime.h"
#include "script_state.h"

namespace quarlo::bench {

struct BenchLua {
  script::StateHandle state = script::new_script_state("main.lua");
  std::unique_ptr<script::ScriptRuntime> runtime;
  lua_State* L = nullptr;

  BenchLua() {
    log::set_filter(log::Filter::parse("warn"));
    auto rt = script::new_script_runtime("main.lua", state);
    if (!rt) std::abort();
    runtime = std::move(*rt);
    L = runtime->lua();
  }
  void run(const char* code) {
    if (luaL_dostring(L, code) != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
      std::abort();
    }
  }
};

}  // namespace quarlo::bench
