// sector_bench.cpp: the map check, the build with its mesh and occlusion bake, a lift's steps and the
// vertices they send, bodies and light reach on generated grids of square rooms; the check and the build
// of one large sector and of one sector full of pillars.
#include <benchmark/benchmark.h>

#include "quarlo/sector/ao.h"
#include "quarlo/sector/check.h"
#include "quarlo/sector/map.h"
#include "quarlo/sector/reach.h"
#include "quarlo/sector/split.h"
#include "room_grid.h"

namespace quarlo::sector {
namespace {

void BM_CheckRoomGrid(benchmark::State& state) {
  const int rooms = int(state.range(0));
  MapDef def = rooms == 1000 ? room_grid(25, 40) : room_grid(100, rooms / 100);
  size_t problems = 0;
  for (auto _ : state) {
    auto list = check_map(def);
    problems = list.size();
    benchmark::DoNotOptimize(list);
  }
  SplitEdges split = split_edges(def);
  size_t portals = 0;
  for (const SectorLine& line : split.lines) portals += line.twin.has_value();
  state.counters["problems"] = double(problems);
  state.counters["lines"] = double(split.lines.size());
  state.counters["portals"] = double(portals / 2);
}
BENCHMARK(BM_CheckRoomGrid)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BuildRoomGrid(benchmark::State& state) {
  MapDef def = room_grid(25, 40);
  for (auto _ : state) {
    auto map = SectorMap::build(def);
    benchmark::DoNotOptimize(map);
  }
  auto map = SectorMap::build(def);
  MapMesh mesh = map->mesh();
  state.counters["vertices"] = double(mesh.vertices.size());
  state.counters["triangles"] = double(mesh.triangle_count());
}
BENCHMARK(BM_BuildRoomGrid)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_BakeAo(benchmark::State& state) {
  SectorMap map = SectorMap::create(room_grid(25, 40));
  size_t vertices = 0;
  for (auto _ : state) {
    auto ao = bake_ao(map);
    vertices = ao.size();
    benchmark::DoNotOptimize(ao);
  }
  state.counters["traces"] = benchmark::Counter(double(vertices) * 24 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BakeAo)->Arg(1000)->Unit(benchmark::kMillisecond);

// A lift in the middle of the grid (room 512) rising and falling between 0 and 1.5 m at 1.5 m/s: one
// fixed step of its mover and the vertex ranges the mesh synchronisation then sends (the lift, its four
// neighbours across portals and the four rooms at its corners). It has moved before, so the mesh's
// layout stays.
void BM_MoveLiftRoomGrid(benchmark::State& state) {
  SectorMap map = SectorMap::create(room_grid(25, 40));
  constexpr size_t kLift = 512;
  map.move_plane(kLift, Plane::Floor, 1.5, 1.5);
  (void)map.update({}, 1.0 / 60);
  (void)map.take_dirty();
  size_t ranges = 0, vertices = 0;
  for (auto _ : state) {
    for (size_t s : map.update({}, 1.0 / 60)) map.move_plane(s, Plane::Floor, map.floor(s) > 0.75 ? 0 : 1.5, 1.5);
    std::vector<DirtyRange> sent = map.dirty_ranges(map.take_dirty());
    ranges = sent.size();
    vertices = 0;
    for (const DirtyRange& r : sent) vertices += r.vertices.size();
    benchmark::DoNotOptimize(sent);
  }
  state.counters["ranges"] = double(ranges);
  state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_MoveLiftRoomGrid)->Unit(benchmark::kMicrosecond);

// The same lift's first step on a fresh map, with what the synchronisation then sends: the whole mesh
// again when the layout changed (the walls around the lift are cut for its heights from now on), else
// the vertex ranges.
void BM_FirstMoveRoomGrid(benchmark::State& state) {
  const MapDef def = room_grid(25, 40);
  size_t vertices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SectorMap map = SectorMap::create(def);
    const uint64_t layout = map.mesh_layout();
    state.ResumeTiming();
    map.move_plane(512, Plane::Floor, 1.5, 1.5);
    (void)map.update({}, 1.0 / 60);
    const std::vector<size_t> dirty = map.take_dirty();
    if (map.mesh_layout() != layout) {
      MapMesh mesh = map.mesh();
      vertices = mesh.vertices.size();
      benchmark::DoNotOptimize(mesh);
    } else {
      std::vector<DirtyRange> sent = map.dirty_ranges(dirty);
      vertices = 0;
      for (const DirtyRange& r : sent) vertices += r.vertices.size();
      benchmark::DoNotOptimize(sent);
    }
  }
  state.counters["vertices_sent"] = double(vertices);
}
BENCHMARK(BM_FirstMoveRoomGrid)->Iterations(20)->Unit(benchmark::kMillisecond);

// What a script's build of one big sector costs: the check, the map with its bake, and the full mesh
// the binding uploads. Goals: 3,000 points within 0.3 s, 1,000 pillars within 1 s.
void build_and_mesh(benchmark::State& state, const MapDef& def) {
  size_t vertices = 0;
  for (auto _ : state) {
    auto map = SectorMap::build(def);
    if (!map) {
      state.SkipWithError("the map does not build");
      return;
    }
    MapMesh mesh = map->mesh();
    vertices = mesh.vertices.size();
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["vertices"] = double(vertices);
}

void BM_BuildRoundHall(benchmark::State& state) { build_and_mesh(state, round_hall(int(state.range(0)))); }
BENCHMARK(BM_BuildRoundHall)->Arg(1000)->Arg(2000)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_BuildPillarHall(benchmark::State& state) {
  const int pillars = int(state.range(0));
  build_and_mesh(state, pillar_hall(40, pillars / 40));
}
BENCHMARK(BM_BuildPillarHall)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

// The check alone of the same two sectors.
void BM_CheckBigSector(benchmark::State& state) {
  MapDef def = state.range(0) == 0 ? round_hall(3000) : pillar_hall(40, 25);
  for (auto _ : state) benchmark::DoNotOptimize(check_map(def));
}
BENCHMARK(BM_CheckBigSector)->Arg(0)->Arg(1)->ArgNames({"pillars"})->Unit(benchmark::kMillisecond);

void BM_MoveBodies(benchmark::State& state) {
  SectorMap map = SectorMap::create(room_grid(25, 40));
  std::vector<Body> bodies(1000);
  for (size_t i = 0; i < bodies.size(); ++i) map.place(bodies[i], 4.0 * double(i % 25) + 2, 4.0 * double(i / 25) + 2);
  double sign = 1;
  for (auto _ : state) {
    for (Body& b : bodies) {
      benchmark::DoNotOptimize(map.move_body(b, 0.1 * sign, 0.05 * sign));
      map.fall(b, 1.0 / 60, 20);
    }
    sign = -sign;
  }
}
BENCHMARK(BM_MoveBodies)->Unit(benchmark::kMicrosecond);

void BM_LightReach(benchmark::State& state) {
  SectorMap map = SectorMap::create(room_grid(25, 40));
  for (auto _ : state)
    for (int i = 0; i < 256; ++i)
      benchmark::DoNotOptimize(light_reach(map, 4.0 * (i % 25) + 1.5, 4.0 * (i / 25) + 2.5, 1.5, 8));
}
BENCHMARK(BM_LightReach)->Unit(benchmark::kMicrosecond);

// The rays of the 3D sound benchmark: from a listener in the first room to 1,000 points spread over the
// grid, most of them 20 to 60 rooms away, every one in sight.
void BM_SightRoomGrid(benchmark::State& state) {
  SectorMap map = SectorMap::create(room_grid(25, 40));
  for (auto _ : state)
    for (int i = 1; i <= 1000; ++i)
      benchmark::DoNotOptimize(map.sight({2, 2, 1.5}, {(i * 37) % 100 + 0.5, (i * 61) % 160 + 0.5, 1.5}));
}
BENCHMARK(BM_SightRoomGrid)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarlo::sector

BENCHMARK_MAIN();
