// quarlo.draw3d.sprites of a reused 500-item batch from Lua, ids and 8-view rotations included (target
// under 100 us of script time a call).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <optional>

#include "lua_bench_call.h"
#include "runtime.h"
#include "script_state.h"

namespace {

using namespace quarlo;

// Times one Lua call over the same batch per iteration, then empties the billboards and notes with
// the clock paused, so no call starts with the previous one's output.
void BM_Sprites3dBatch(benchmark::State& state) {
  script::StateHandle s = script::new_script_state("bench");
  lua_State* L = bench::open_bench_lua(state, s);
  if (!L) return;
  // The chunk builds batch and opts outside the returned function, so the timed call makes no
  // tables. Ids 1 to 500 are all different; item 30 sits at x = 5, y = 1.
  const char* code = "local quarlo = require('quarlo') local batch = {}\n"
                     "for i = 1, 500 do batch[i] = {x = i % 25, y = i // 25, z = 0, id = i, cell = 0} end\n"
                     "local opts = {cells = 3, rotations = 8, w = 0.8, tint = 0xffffffff}\n"
                     "return function() quarlo.draw3d.sprites(quarlo.assets.white, batch, opts) end";
  std::optional<int> fn = bench::load_timed_function(state, L, code);
  if (!fn) return;
  for (auto _ : state) {
    // Leaves the loop rather than the function, so lua_close still runs.
    if (!bench::call_timed_function(state, L, *fn)) break;
    state.PauseTiming();
    s->draw.frame.world3d.billboards.clear();
    s->sprite_views.clear_notes();
    state.ResumeTiming();
  }
  lua_close(L);
}
BENCHMARK(BM_Sprites3dBatch)->Unit(benchmark::kMicrosecond);

}  // namespace
