// sector_bench.cpp: the map check on generated grids of square rooms.
#include <benchmark/benchmark.h>

#include "quarlo/sector/check.h"
#include "quarlo/sector/split.h"

namespace quarlo::sector {
namespace {

// cols x rows rooms of 4 m, floor 0, ceiling 3, one player in the first room.
MapDef room_grid(int cols, int rows) {
  MapDef def;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      SectorDef s;
      double x0 = 4.0 * i, y0 = 4.0 * j;
      s.points = {{x0, y0}, {x0 + 4, y0}, {x0 + 4, y0 + 4}, {x0, y0 + 4}};
      s.floor = 0;
      s.ceiling = 3;
      def.sectors.push_back(std::move(s));
    }
  ThingDef player;
  player.type = "player";
  player.x = 2;
  player.y = 2;
  def.things.push_back(player);
  return def;
}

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

}  // namespace
}  // namespace quarlo::sector

BENCHMARK_MAIN();
