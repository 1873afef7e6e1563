// quarlo.draw.sprites of a reused batch from Lua, and the frame bridge handing the sprites on: the
// script side of a many-sprites frame (the bouncing sprites scene's draw call).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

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


// The tint kinds against packed tints on a loaded machine: every iteration times one call of each of
// /1 (packed), /2 (a table each, reused) and /4 (a table each made anew, the refresh not timed) of
// BM_Sprites2dBatch/20000, in turn, so they see the same load. A fourth batch is /4 with items built
// with a tint field (fresh_built): /4's items gain theirs at the first refresh, which frees their
// first entry blocks, and the colour tables made after take those for their entries, away from their
// own headers. Counters: the medians of the per-iteration ratios to packed, and each kind's median
// time of a call. The time reported is all four calls and the refreshes.
void BM_Sprites2dTintRatios(benchmark::State& state) {
  struct Batch {
    script::StateHandle s;
    lua_State* L = nullptr;
    int fn = 0;
    bool fresh = false;
  };
  const int n = 20000;
  std::array<Batch, 4> batches;
  const char* items[] = {"w = 2, h = 2, tint = 0xff8040c0",
                         "w = 2, h = 2, tint = {r = 1, g = 0.5, b = 0.25, a = 0.75}", "w = 2, h = 2",
                         "w = 2, h = 2, tint = 0"};
  for (int k = 0; k < 4; ++k) {
    Batch& b = batches[k];
    b.s = script::new_script_state("bench");
    b.L = bench::open_bench_lua(state, b.s);
    if (!b.L) return;
    std::optional<int> fn = bench::load_timed_function(state, b.L, batch_code(n, items[k]).c_str());
    if (!fn) return;
    b.fn = *fn;
    b.fresh = k >= 2;
  }
  std::vector<double> table_ratio, fresh_ratio, built_ratio, times[4];
  for (auto _ : state) {
    double t[4];
    for (int k = 0; k < 4; ++k) {
      Batch& b = batches[k];
      if (b.fresh) {
        lua_getglobal(b.L, "refresh");
        lua_call(b.L, 0, 0);
      }
      auto start = std::chrono::steady_clock::now();
      if (!bench::call_timed_function(state, b.L, b.fn)) return;
      t[k] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      b.s->draw.frame.reset();
    }
    for (int k = 0; k < 4; ++k) times[k].push_back(t[k] * 1e3);
    table_ratio.push_back(t[1] / t[0]);
    fresh_ratio.push_back(t[2] / t[0]);
    built_ratio.push_back(t[3] / t[0]);
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["table_x"] = median(table_ratio);
  state.counters["fresh_x"] = median(fresh_ratio);
  state.counters["fresh_built_x"] = median(built_ratio);
  state.counters["packed_ms"] = median(times[0]);
  state.counters["table_ms"] = median(times[1]);
  state.counters["fresh_ms"] = median(times[2]);
  state.counters["fresh_built_ms"] = median(times[3]);
  for (Batch& b : batches) lua_close(b.L);
}
BENCHMARK(BM_Sprites2dTintRatios)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
