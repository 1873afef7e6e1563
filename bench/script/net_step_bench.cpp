// The networked fixed step's heavy paths: one send tick's snapshot capture of 500 items for 8 peers
// with interest circles, a full 120-tick replay of a Game.predict moving one item, and a still scene's
// presentation (which must write nothing: the table_writes counter stays 0).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <memory>

#include "ns/net/net_capture.h"
#include "ns/net/net_predict.h"
#include "ns/net/net_present.h"
#include "ns/net/net_session.h"
#include "quarlo/log/log.h"
#include "runtime.h"
#include "script_state.h"

namespace {

using namespace quarlo;
using namespace quarlo::script;

struct BenchLua {
  StateHandle state = new_script_state("main.lua");
  std::unique_ptr<ScriptRuntime> runtime;
  lua_State* L = nullptr;
  NetSessionHandle session;

  BenchLua() {
    log::set_filter(log::Filter::parse("warn"));
    auto rt = new_script_runtime("main.lua", state);
    if (!rt) std::abort();
    runtime = std::move(*rt);
    L = runtime->lua();
    session = net_state_of(L);
  }
  void run(const char* code) {
    if (luaL_dostring(L, code) != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
      std::abort();
    }
  }
  int global_ref(const char* name) {
    lua_getglobal(L, name);
    return luaL_ref(L, LUA_REGISTRYINDEX);
  }
};

void BM_SnapshotCapture(benchmark::State& st) {
  BenchLua b;
  b.run("net = require('quarlo').net\n"
        "net.schema('Unit', {x = net.num(0, 1000, 0.01), y = net.num(0, 1000, 0.01), hp = net.int(0, 100)})\n"
        "units = {} for i = 1, 500 do units[i] = {id = i, owner = i % 8 + 1, x = (i * 37) % 1000, "
        "y = (i * 91) % 1000, hp = i % 100} end\n"
        "net.replicate('units', units, {key = 'id', reliable = false, schema = 'Unit', visible = {x = 'x', y = 'y'}})\n"
        "for p = 1, 8 do net.interest(p, {x = p * 100, y = 500, radius = 250}) end\n");
  {
    auto s = b.session->write();
    s->role = net::NetRole::Server;
    s->me = 0;
    for (uint32_t p = 1; p <= 8; ++p) s->peers[p].id = p;
  }
  uint64_t tick = 0;
  for (auto _ : st) {
    if (!capture_snapshot(b.L, *b.session, ++tick, 0)) std::abort();
    b.session->write()->outbox.clear();
  }
}
BENCHMARK(BM_SnapshotCapture)->Unit(benchmark::kMicrosecond);

void BM_ReconcileReplay(benchmark::State& st) {
  BenchLua b;
  b.run("net = require('quarlo').net\n"
        "players = {{id = 1, owner = 2, x = 0, y = 0}}\n"
        "net.replicate('players', players, {key = 'id', owner = 'owner', predict = true, lerp = true})\n"
        "Game = {predict = function(dt, input) local p = players[1] p.x = p.x + (input and input.dx or 1) * dt end}\n");
  int game = b.global_ref("Game");
  {
    auto s = b.session->write();
    s->role = net::NetRole::Client;
    s->me = 2;
    s->client.tick_seeded = true;
    for (uint64_t t = 1; t <= 120; ++t) {
      s->client.input_history[t] = net::NetValue(net::NetMap{{"dx", net::NetValue(0.5)}});
    }
  }
  for (auto _ : st) {
    if (!replay_ticks(b.L, game, *b.session, 1, 120, 1.0 / 60)) std::abort();
  }
}
BENCHMARK(BM_ReconcileReplay)->Unit(benchmark::kMicrosecond);

void BM_PresentStill(benchmark::State& st) {
  BenchLua b;
  b.run("net = require('quarlo').net\n"
        "balls = {}\n"
        "net.replicate('balls', balls, {key = 'id', lerp = true})\n");
  {
    auto s = b.session->write();
    s->role = net::NetRole::Client;
    s->me = 2;
    s->client.clock.tick_offset = 200;
    for (uint64_t tick : {100u, 103u}) {
      ClientSnapshot snap;
      snap.tick = tick;
      net::Table& t = snap.tables["balls"];
      for (int64_t i = 1; i <= 200; ++i) {
        net::ItemFields f{{"id", net::NetValue(i)}, {"x", net::NetValue(static_cast<double>(i))}};
        t.items.emplace(net::ItemKey::of(i), std::move(f));
      }
      s->client.add_snapshot(std::move(snap));
    }
  }
  if (!present_interpolated(b.L, *b.session, 0, 1.0 / 60, 1.0 / 60)) std::abort();  // the first fill
  uint64_t before = b.session->read()->client.table_writes;
  for (auto _ : st) {
    if (!present_interpolated(b.L, *b.session, 0, 1.0 / 60, 1.0 / 60)) std::abort();
  }
  st.counters["table_writes"] = static_cast<double>(b.session->read()->client.table_writes - before);
}
BENCHMARK(BM_PresentStill)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
