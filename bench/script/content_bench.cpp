// The script's 3D content on the CPU: joining 50 sixteen-sided cylinders into one mesh (target under
// 0.3 ms), and the upload payload of a 10,000-vertex, 255-joint model: vertices, skin bytes, indices and
// ranges encoded into its renderer.create_mesh message (target under 1 ms).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "gltf_builder.h"
#include "ns/mesh/geometry.h"
#include "ns/mesh/join.h"
#include "ns/model/upload.h"
#include "quarlo/anim/gltf_import.h"
#include "script_state.h"

namespace {

using namespace quarlo;

void BM_JoinMeshes(benchmark::State& state) {
  auto cylinder = std::make_shared<const script::MeshData>(script::build_cylinder(0.05f, 1, 16, 1));
  std::vector<script::JoinPart> parts;
  for (int i = 0; i < 50; ++i) {
    render::Place place{static_cast<float>(i), 0, 0, 0.1f * static_cast<float>(i), -1.5707964f, 0, 1};
    parts.push_back({cylinder, render::place_matrix(place), static_cast<uint32_t>(i % 3)});
  }
  // The allocator keeps what is freed: otherwise each iteration hands its result's pages back to the
  // system and faults them in again, and the figure measures the kernel rather than the join.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(script::join_meshes(parts));
}
BENCHMARK(BM_JoinMeshes)->Unit(benchmark::kMicrosecond);

void BM_EncodeModel(benchmark::State& state) {
  auto model = anim::import_gltf(anim::testing::character_glb(255, 10000, 1),
                                 [](std::string_view) -> Result<std::vector<uint8_t>> { return err("no files"); });
  if (!model) {
    state.SkipWithError(model.error().c_str());
    return;
  }
  mallopt(M_TRIM_THRESHOLD, 64 << 20);  // as in BM_JoinMeshes
  script::StateHandle s = script::new_script_state("bench");
  for (auto _ : state) {
    benchmark::DoNotOptimize(script::send_model_create(*s, *model));
    s->engine_messages.clear();
  }
  state.counters["vertices"] = static_cast<double>(model->vertices.size());
}
BENCHMARK(BM_EncodeModel)->Unit(benchmark::kMicrosecond);

}  // namespace
