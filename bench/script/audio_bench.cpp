// 3D sound placement: 1,000 quarlo.audio.play3d calls from Lua, each occluded through the 1,000-room
// map of the sector benchmarks (target under 1 ms for the 1,000).
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>
#include <optional>

#include "../sector/room_grid.h"
#include "ns/assets/assets.h"
#include "ns/map/map_object.h"
#include "quarlo/sector/map.h"
#include "lua_bench_call.h"
#include "runtime.h"
#include "script_state.h"

namespace {

using namespace quarlo;

void BM_Play3dOccluded(benchmark::State& state) {
  script::StateHandle s = script::new_script_state("bench");
  lua_State* L = bench::open_bench_lua(state, s);
  if (!L) return;
  script::AssetEntry sound;
  sound.kind = script::AssetKind::Sound;
  sound.state = script::AssetEntry::SoundReady;
  sound.sound = {1, 1};
  sound.name = "bench.wav";
  s->assets.push_back(sound);
  s->listener = Listener{2, 2, 1.5f};
  script::MapObject map;
  map.map = std::make_shared<sector::SectorMap>(sector::SectorMap::create(sector::room_grid(25, 40)));
  map.state = s;
  map.id = 1;
  script::push_map(L, std::move(map));
  lua_setglobal(L, "m");
  script::handle_userdata(L, 1, script::AssetKind::Sound);
  lua_setglobal(L, "s");
  // Sources spread over the 100 x 160 m grid, all within range: every call walks the map and queues.
  const char* code = "local quarlo = require('quarlo') local opts = {map = m, range = 1000}\n"
                     "return function() for i = 1, 1000 do\n"
                     "  quarlo.audio.play3d(s, (i * 37) % 100 + 0.5, (i * 61) % 160 + 0.5, 1.5, opts)\n"
                     "end end";
  std::optional<int> fn = bench::load_timed_function(state, L, code);
  if (!fn) return;
  for (auto _ : state) {
    if (!bench::call_timed_function(state, L, *fn)) break;
    s->engine_messages.clear();
  }
  lua_close(L);
}
BENCHMARK(BM_Play3dOccluded)->Unit(benchmark::kMicrosecond);

}  // namespace
