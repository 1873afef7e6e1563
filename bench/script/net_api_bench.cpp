// quarlo.net's conversions and an offline call: 10,000 item records of 6 fields converted from Lua to
// NetValue and back (fields per second), quarlo.net.call offline with a reply function, and
// quarlo.net.input with a record of 4 fields, checked against an input schema or the rule without one.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <memory>

#include "bench_lua_state.h"
#include "ns/net/net_values.h"
#include "quarlo/log/log.h"
#include "runtime.h"
#include "script_state.h"

namespace {

constexpr int kItems = 10000;
constexpr int kFields = 6;

using quarlo::bench::BenchLua;

const char* kItemsCode =
    "items = {} for i = 1, 10000 do items[i] = {id = i, owner = i % 8, x = i * 0.5, y = i * 0.25, "
    "name = 'item' .. i, alive = true} end";

void BM_LuaToNetValue(benchmark::State& st) {
  BenchLua b;
  b.run(kItemsCode);
  lua_getglobal(b.L, "items");
  for (auto _ : st) {
    auto v = quarlo::script::lua_to_net_value(b.L, -1, "items");
    if (!v) std::abort();
    benchmark::DoNotOptimize(v);
  }
  st.counters["fields_per_s"] =
      benchmark::Counter(static_cast<double>(kItems) * kFields, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LuaToNetValue)->Unit(benchmark::kMillisecond);

void BM_NetValueToLua(benchmark::State& st) {
  BenchLua b;
  b.run(kItemsCode);
  lua_getglobal(b.L, "items");
  auto v = quarlo::script::lua_to_net_value(b.L, -1, "items");
  if (!v) std::abort();
  lua_pop(b.L, 1);
  for (auto _ : st) {
    quarlo::script::net_value_to_lua(b.L, *v);
    lua_pop(b.L, 1);
  }
  st.counters["fields_per_s"] =
      benchmark::Counter(static_cast<double>(kItems) * kFields, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NetValueToLua)->Unit(benchmark::kMillisecond);

// Times the global Lua function `fn`(n) over batches of 1000, counted as calls of what it repeats.
void time_batches(benchmark::State& st, BenchLua& b, const char* fn) {
  constexpr int kBatch = 1000;
  lua_getglobal(b.L, fn);
  int ref = luaL_ref(b.L, LUA_REGISTRYINDEX);
  for (auto _ : st) {
    lua_rawgeti(b.L, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(b.L, kBatch);
    if (lua_pcall(b.L, 1, 0, 0) != LUA_OK) std::abort();
  }
  st.SetItemsProcessed(st.iterations() * kBatch);
  st.counters["us_per_call"] = benchmark::Counter(static_cast<double>(kBatch) * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OfflineCall(benchmark::State& st) {
  BenchLua b;
  b.run("net = require('quarlo').net net.rpc('add', function(from, p) return p.a + p.b end) "
        "got = 0 opts = {reply = function(r) got = r end} payload = {a = 2, b = 3} "
        "function call_many(n) for i = 1, n do net.call('add', payload, opts) end end");
  time_batches(st, b, "call_many");
}
BENCHMARK(BM_OfflineCall)->Unit(benchmark::kMillisecond);

// A frame's quarlo.net.input, 1000 times; arg 1: under an input schema (else the schemaless rule).
void BM_Input(benchmark::State& st) {
  BenchLua b;
  b.run("net = require('quarlo').net "
        "net.schema('Drive', {steer = net.num(-1, 1, 0.01), throttle = net.num(0, 1, 0.01), brake = net.bool, "
        "boost = net.bool}) "
        "record = {steer = 0.25, throttle = 1, brake = false, boost = true} "
        "function input_many(n) for i = 1, n do net.input(record) end end");
  if (st.range(0) != 0) b.run("net.start({input = 'Drive'})");
  time_batches(st, b, "input_many");
}
BENCHMARK(BM_Input)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
