// Game Lua at the interpreter's own speed: the bouncing sprites scene's update loop (N sprite tables
// moved and bounced each frame) and a tight numeric loop, run in a game state as a frame runs them,
// with no stop due and, as a time-limited run has, a deadline armed far off. Instructions per call
// (callgrind, `--toggle-collect=*timed_call*`) are the figure to keep.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <optional>
#include <string>

#include "lua_bench_call.h"
#include "quarlo/core/stop_flag.h"
#include "runtime.h"
#include "script_state.h"

namespace {

using namespace quarlo;

const char* const kUpdateLoop = R"(local N = ...
local batch, vx, vy = {}, {}, {}
for i = 1, N do
  batch[i] = { x = (i * 7919) % 1248, y = (i * 104729) % 688, w = 2, h = 2 }
  vx[i] = (i % 5) - 2.5; vy[i] = (i % 7) - 3.5
end
return function()
  for i = 1, N do
    local s = batch[i]
    local x, y = s.x + vx[i], s.y + vy[i]
    if x < 0 or x > 1248 then vx[i] = -vx[i] end
    if y < 0 or y > 688 then vy[i] = -vy[i] end
    s.x, s.y = x, y
  end
end
)";

const char* const kTightLoop = R"(local N = ...
return function()
  local x = 0
  for i = 1, N do x = x + i % 7 end
  return x
end
)";

// One call of the timed function, by name so that callgrind can count it alone.
[[gnu::noinline]] bool timed_call(benchmark::State& state, lua_State* L, int fn) {
  return bench::call_timed_function(state, L, fn);
}

// range(0): the loop's count; range(1): 1 with a deadline an hour off armed, as --max-seconds arms one.
void run_loop(benchmark::State& state, const char* code) {
  script::StateHandle s = script::new_script_state("bench");
  lua_State* L = bench::open_bench_lua(state, s);
  if (!L) return;
  if (luaL_loadstring(L, code) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  lua_pushinteger(L, state.range(0));
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  if (state.range(1)) arm_stop_deadline(StopCause::RunTimeLimit, 3600);
  for (auto _ : state) {
    if (!timed_call(state, L, fn)) break;
  }
  disarm_stop_deadline(StopCause::RunTimeLimit);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  lua_close(L);
}

void BM_GameUpdateLoop(benchmark::State& state) { run_loop(state, kUpdateLoop); }
BENCHMARK(BM_GameUpdateLoop)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

void BM_TightLoop(benchmark::State& state) { run_loop(state, kTightLoop); }
BENCHMARK(BM_TightLoop)->Args({1000000, 0})->Args({1000000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
