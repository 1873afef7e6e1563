// Replicated tables: a diff of a 10,000-item list table with 1% of its items changed per frame, read
// whole (BM_FullTableRead) and dirty-marked with the changed items touched (BM_DirtyTableRead), and the
// full patch a joining client applies to an empty list of 10,000 items (BM_ApplyJoinPatch).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <memory>

#include "ns/net/net_session.h"
#include "ns/net/net_tables.h"
#include "quarlo/log/log.h"
#include "runtime.h"
#include "script_state.h"

namespace {

using namespace quarlo;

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
  script::ReplicatedTable& table(const char* name) {
    session = script::net_state_of(L);
    return session->write()->tables.find(name)->second;  // the borrow ends here; the table stays put
  }
  script::NetSessionHandle session;
};

const char* kFill =
    "net = quarlo.net items = {} for i = 1, 10000 do items[i] = {id = i, owner = i % 8, x = i * 0.5, "
    "y = i * 0.25, name = 'item' .. i, alive = true} end frame = 0";
// 100 items change each frame; with touch, each is marked.
const char* kChange =
    "frame = frame + 1 for k = 1, 100 do local it = items[(k * 97 + frame * 13) % 10000 + 1] it.x = it.x + 1 "
    "if touch then net.touch('items', it) end end";

void diff_frames(benchmark::State& st, bool dirty) {
  BenchLua b;
  b.run(kFill);
  b.run(dirty ? "net.replicate('items', items, {key = 'id', dirty = true}) touch = true"
              : "net.replicate('items', items, {key = 'id'})");
  script::ReplicatedTable& table = b.table("items");
  if (!script::diff_table(b.L, table, "items", false, 1)) std::abort();
  lua_getglobal(b.L, "load");
  lua_pushstring(b.L, kChange);
  lua_call(b.L, 1, 1);
  int change = luaL_ref(b.L, LUA_REGISTRYINDEX);
  for (auto _ : st) {
    lua_rawgeti(b.L, LUA_REGISTRYINDEX, change);
    lua_call(b.L, 0, 0);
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
  BenchLua b;
  b.run("net = quarlo.net items = {} net.replicate('items', items, {key = 'id'})");
  b.table("items");
  std::vector<net::PatchOp> ops{net::PatchOp::reset()};
  for (int64_t i = 1; i <= 10000; ++i) {
    ops.push_back(net::PatchOp::upsert(net::ItemKey::of(i), {{"alive", true}, {"id", i}, {"name", "item"},
                                                             {"owner", i % 8}, {"x", i * 0.5}, {"y", i * 0.25}}));
  }
  for (auto _ : st) {
    auto applied = script::apply_patch_to_table(b.L, *b.session, "items", ops);
    if (!applied || !*applied) std::abort();
  }
}
BENCHMARK(BM_ApplyJoinPatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
