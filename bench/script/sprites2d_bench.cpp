// quarlo.draw.sprites of a reused batch from Lua, and the frame bridge handing the sprites on: the
// script side of a many-sprites frame (the bouncing sprites scene's draw call).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <optional>
#include <string>

#include "frame.h"
#include "lua_bench_call.h"
#include "runtime.h"
#include "script_state.h"

namespace {

using namespace quarlo;

// `item` is the Lua table constructor body of item i (its x and y are set from i). The global `refresh`
// gives every item a new colour table made by with_alpha, as a particle system does each frame.
std::string batch_code(int n, const char* item) {
  return "local quarlo = require('quarlo') local batch = {} local shared = {r = 1, g = 0.5, b = 0.25, a = 0.75}\n"
         "for i = 1, " + std::to_string(n) + " do batch[i] = {x = i % 1280, y = i // 1280, " + item + "} end\n"
         "function refresh() for i = 1, #batch do batch[i].tint = quarlo.color.with_alpha(shared, (i % 100) / 100) end end\n"
         "return function() quarlo.draw.sprites(quarlo.assets.white, batch) end";
}

// range(0): the item count; range(1): 0 without tint, 1 a packed tint, 2 a colour table tint of each
// item's own, 3 one colour table shared by every item, 4 a colour table of each item's own made anew by
// with_alpha before every call (not timed).
void BM_Sprites2dBatch(benchmark::State& state) {
  script::StateHandle s = script::new_script_state("bench");
  lua_State* L = bench::open_bench_lua(state, s);
  if (!L) return;
  const char* items[] = {"w = 2, h = 2", "w = 2, h = 2, tint = 0xff8040c0",
                         "w = 2, h = 2, tint = {r = 1, g = 0.5, b = 0.25, a = 0.75}", "w = 2, h = 2, tint = shared",
                         "w = 2, h = 2"};
  std::string code = batch_code(static_cast<int>(state.range(0)), items[state.range(1)]);
  std::optional<int> fn = bench::load_timed_function(state, L, code.c_str());
  if (!fn) return;
  render::RenderFrame shared;
  bool fresh = state.range(1) == 4;
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      lua_getglobal(L, "refresh");
      lua_call(L, 0, 0);
      state.ResumeTiming();
    }
    if (!bench::call_timed_function(state, L, *fn)) break;
    if (state.range(2)) script::finish_frame(*s, shared);
    state.PauseTiming();
    s->draw.frame.reset();
    shared.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  lua_close(L);
}
// Arguments: items, tint kind, with the frame bridge.
BENCHMARK(BM_Sprites2dBatch)
    ->Args({100000, 0, 0})
    ->Args({100000, 0, 1})
    ->Args({20000, 1, 0})
    ->Args({20000, 2, 0})
    ->Args({20000, 3, 0})
    ->Args({20000, 4, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
