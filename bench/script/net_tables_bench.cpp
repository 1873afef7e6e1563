// Replicated tables: a diff of a 10,000-item list table with 1% of its items changed per frame, read
// whole (BM_FullTableRead) and dirty-marked with the changed items touched (BM_DirtyTableRead), and the
// full patch a joining client applies to an empty list of 10,000 items (BM_ApplyJoinPatch).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdlib>
#include <optional>
#include <vector>

#include "bench_lua_state.h"
#include "lua_bench_call.h"
#include "ns/net/net_session.h"
#include "ns/net/net_tables.h"

namespace {

using namespace quarlo;

// The table `name` of the bench game's session, which stays in place while the session lives.
script::ReplicatedTable& table_of(bench::BenchLua& b, const char* name) {
  return script::net_state_of(b.L)->write()->tables.find(name)->second;
}

const char* kFill =
    "net = require('quarlo').net items = {} for i = 1, 10000 do items[i] = {id = i, owner = i % 8, x = i * 0.5, "
    "y = i * 0.25, name = 'item' .. i, alive = true} end frame = 0";
// 100 items change each frame; with touch, each is marked.
const char* kChange =
    "return function() frame = frame + 1 for k = 1, 100 do local it = items[(k * 97 + frame * 13) % 10000 + 1] "
    "it.x = it.x + 1 if touch then net.touch('items', it) end end end";

void diff_frames(benchmark::State& st, bool dirty) {
  bench::BenchLua b;
  b.run(kFill);
  b.run(dirty ? "net.replicate('items', items, {key = 'id', dirty = true}) touch = true"
              : "net.replicate('items', items, {key = 'id'})");
  script::ReplicatedTable& table = table_of(b, "items");
  if (!script::diff_table(b.L, table, "items", false, 1)) std::abort();
  std::optional<int> change = bench::load_timed_function(st, b.L, kChange);
  if (!change) return;
  for (auto _ : st) {
    if (!bench::call_timed_function(st, b.L, *change)) return;
    auto diff = script::diff_table(b.L, table, "items", false, 1);
    if (!diff || diff->ops.empty()) std::abort();
    benchmark::DoNotOptimize(diff);
  }
}

void BM_FullTableRead(benchmark::State& st) { diff_frames(st, false); }
BENCHMARK(BM_FullTableRead)->Unit(benchmark::kMillisecond);

void BM_DirtyTableRead(benchmark::State& st) { diff_frames(st, true); }
BENCHMARK(BM_DirtyTableRead)->Unit(benchmark::kMillisecond);

void BM_ApplyJoinPatch(benchmark::State& st) {
  bench::BenchLua b;
  b.run("net = require('quarlo').net items = {} net.replicate('items', items, {key = 'id'})");
  script::NetSessionHandle session = script::net_state_of(b.L);
  std::vector<net::PatchOp> ops{net::PatchOp::reset()};
  for (int64_t i = 1; i <= 10000; ++i) {
    ops.push_back(net::PatchOp::upsert(net::ItemKey::of(i), {{"alive", true}, {"id", i}, {"name", "item"},
                                                             {"owner", i % 8}, {"x", i * 0.5}, {"y", i * 0.25}}));
  }
  for (auto _ : st) {
    auto applied = script::apply_patch_to_table(b.L, *session, "items", ops);
    if (!applied || !*applied) std::abort();
  }
}
BENCHMARK(BM_ApplyJoinPatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
