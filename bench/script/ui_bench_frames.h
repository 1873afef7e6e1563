// ui_bench_frames.h: the timed loop of the UI benchmarks: one game frame per iteration, with the
// UI's element count and the C++ allocations per frame as counters.
#pragma once

#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "bench_game.h"
#include "ns/ui/ui_state.h"
#include "plugin_state.h"

namespace quarlo::bench {

inline void run_ui_frames(benchmark::State& state, BenchGame& game) {
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t a0 = allocations();
    game.frame();
    allocs += allocations() - a0;
  }
  auto& plugin = game.context().state<script::ScriptPlugin>();
  state.counters["elements"] = static_cast<double>(script::read_ui_state(plugin.state->ui.handle)->ids.used_count());
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}

}  // namespace quarlo::bench
