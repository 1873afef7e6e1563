// Preparing a frame's 3D sprites on the CPU: 10,000 billboards (half blended, sorted far to near) and
// 1,000 decals into quads and runs. Target: under 1.5 ms.
#include <benchmark/benchmark.h>

#include "world3d_sprites.h"

namespace {

using namespace quarlo;

void BM_PlanSprites(benchmark::State& state) {
  render::World3dFrame f;
  f.set_camera({0, 0, 1.6f, 0.3f, 0, render::default_fov});
  for (int i = 0; i < 10000; ++i) {
    render::Billboard b;
    b.texture = {static_cast<uint32_t>(i % 7 / 3), 1};
    b.x = static_cast<float>(i % 100) * 0.7f, b.y = static_cast<float>(i / 100) * 0.7f - 35;
    b.cells = 3, b.rotations = i % 3 == 0 ? 8 : 1;
    b.blend = static_cast<uint8_t>(i % 2 == 0 ? 0 : 1 + i % 4 / 2);
    f.push_billboard(b);
  }
  for (int i = 0; i < 1000; ++i) {
    render::Decal d;
    d.texture = {static_cast<uint32_t>(i % 3), 1};
    d.x = static_cast<float>(i % 40), d.y = static_cast<float>(i / 40), d.nx = -1, d.nz = 0.1f;
    d.angle = static_cast<float>(i) * 0.1f;
    f.push_decal(d);
  }
  renderer::SpritePlan plan;
  for (auto _ : state) {
    renderer::plan_sprites(f, plan);
    benchmark::DoNotOptimize(plan.vertices.data());
  }
}
BENCHMARK(BM_PlanSprites)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
