// map_lights_bench.cpp: the per-frame light assignment of a drawn map: 256 lights over the draw groups
// of a 1,000-room grid, each light flooded through the open portals once.
#include <benchmark/benchmark.h>

#include <memory>

#include "../sector/room_grid.h"
#include "ns/map/lights.h"
#include "ns/map/mesh_sync.h"
#include "quarlo/sector/map.h"
#include "script_state.h"

namespace {

using namespace quarlo;

void BM_MapLights(benchmark::State& state) {
  script::StateHandle s = script::new_script_state("bench");
  auto map = std::make_shared<sector::SectorMap>(sector::SectorMap::create(sector::room_grid(25, 40)));
  script::mesh_sync::upload(*s, map->mesh(), map);
  std::span<const script::GroupBox> boxes = script::mesh_sync::record(s->map, 1)->group_boxes;
  std::vector<render::FrameLight> lights;
  for (int i = 0; i < 256; ++i) {
    render::FrameLight l;
    l.x = static_cast<float>((i * 37) % 100) + 0.5f;  // spread over the 100 x 160 m grid
    l.y = static_cast<float>((i * 61) % 160) + 0.5f;
    l.z = 1.5f;
    l.radius = 8;
    lights.push_back(l);
  }
  std::vector<render::LightSet> out;
  for (auto _ : state) {
    script::map_lights::assign_lights(lights, *map, boxes, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["groups"] = static_cast<double>(boxes.size());
}
BENCHMARK(BM_MapLights)->Unit(benchmark::kMillisecond);

}  // namespace
