// world_bench.cpp: the world pass on the offscreen device (llvmpipe), 1280 x 720: preparing 1,000 placed
// meshes of 3 material ranges each against 256 lights (the frame records, light picking per range and
// draw-lights packing; target under 0.5 ms), and a whole frame of that scene at "low" timed to the
// device going idle.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "gpu_access.h"
#include "quarlo/render/mesh_payload.h"
#include "renderer_rig.h"
#include "renderer_state.h"
#include "world3d_renderer.h"

namespace {

using namespace quarlo;

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr int kDraws = 1000, kLights = 256;

uint32_t next(uint32_t& s) {
  s ^= s << 13, s ^= s >> 17, s ^= s << 5;
  return s;
}
float unit(uint32_t& s) { return static_cast<float>(next(s) % 10000) / 10000.0f; }

// Three faces of a 1 m box seen from -x: the front (-x), the top (+z) and the side (-y), one material
// range each.
std::vector<uint8_t> box_mesh_request() {
  struct Face {
    math::Vec3 corner, u, v;
    std::array<int8_t, 4> normal, tangent;
  } faces[] = {{{0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {-127, 0, 0, 0}, {0, -127, 0, 127}},
               {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 127, 0}, {0, 127, 0, 127}},
               {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -127, 0, 0}, {127, 0, 0, 127}}};
  std::vector<render::MeshVertex> vertices;
  std::vector<uint8_t> ib;
  std::vector<render::MeshRange> ranges;
  for (const Face& f : faces) {
    auto base = static_cast<uint32_t>(vertices.size());
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
      render::MeshVertex v;
      v.position = f.corner + f.u * c[0] + f.v * c[1];
      v.normal = f.normal;
      v.tangent = f.tangent;
      v.uv = {c[0], 1 - c[1]};
      v.light = {200, 255, 0, 0};
      vertices.push_back(v);
    }
    ranges.push_back({static_cast<uint32_t>(ib.size() / 4), 6, static_cast<uint32_t>(ranges.size())});
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
      for (int b = 0; b < 4; ++b) ib.push_back(static_cast<uint8_t>((base + i) >> (8 * b)));
  }
  std::vector<uint8_t> vb;
  render::encode_mesh_vertices(vertices, vb);
  std::vector<uint8_t> payload;
  render::encode_create_mesh({1, vb, ib, ranges, {}}, payload);
  return payload;
}

// The renderer plugin on the offscreen slot with the box mesh, and a frame of 1,000 boxes spread
// 5 to 60 m in front of the camera among 256 lights, each box with three coloured materials.
struct WorldScene : bench::RendererRig {
  std::optional<render::MeshHandle> mesh;

  bool make(benchmark::State& state) {
    setenv("QUARLO_QUALITY", "low", 1);
    if (!RendererRig::make(state, kWidth, kHeight)) return false;
    bus->subscribe(9, render::kRendererMeshCreated, [](void* d, const BusEvent& e) {
      auto created = render::decode_mesh_created(e.payload());
      if (created && created->ok) static_cast<WorldScene*>(d)->mesh = {created->slot_index, created->generation};
    }, this);
    bus->publish(render::kRendererCreateMesh, box_mesh_request());
    bus->dispatch();  // the request, then its answer
    bus->dispatch();
    if (!mesh) {
      state.SkipWithError("the box mesh was not made");
      return false;
    }
    fill_frame();
    draw();  // the first frame builds the world renderer and uploads the mesh
    return true;
  }

  void fill_frame() {
    uint32_t s = 2463534242u;
    render::World3dFrame& w = frame.world3d;
    w.reset();
    w.set_camera({0, 0, 2, 0, -0.05f, render::default_fov});
    std::array<render::MaterialDesc, 3> materials;
    materials[0].base_color = {0.8f, 0.3f, 0.2f, 1};
    materials[1].base_color = {0.3f, 0.8f, 0.2f, 1};
    materials[2].base_color = {0.2f, 0.3f, 0.8f, 1};
    for (int i = 0; i < kDraws; ++i) {
      w.push_world(*mesh, materials);
      w.draws.back().model = math::mat4_translation({5 + unit(s) * 55, -30 + unit(s) * 60, -4 + unit(s) * 8});
    }
    for (int i = 0; i < kLights; ++i) {
      render::FrameLight l;
      l.x = 5 + unit(s) * 55, l.y = -30 + unit(s) * 60, l.z = -4 + unit(s) * 8;
      l.radius = 4 + unit(s) * 4;
      l.color = {unit(s), unit(s), unit(s)};
      l.intensity = 2;
      if (i % 4 == 0) l.direction = {1, 0, -1}, l.cone = 0.6f;
      (void)w.push_light(l);
    }
  }
};

void BM_PrepareWorldDraws(benchmark::State& state) {
  WorldScene scene;
  if (!scene.make(state)) return;
  auto& rs = scene.ctx.state<renderer::RendererState>();
  std::optional<renderer::GpuContext> gpu = renderer::gpu_context(&scene.offscreen->slot);
  renderer::World3dRenderer& world = *rs.gpu->world;
  const render::World3dFrame& frame = scene.frame.world3d;
  float aspect = static_cast<float>(kWidth) / kHeight;
  for (auto _ : state) {
    world.uniforms.write(*gpu->device, frame, std::nullopt, aspect);
    world.meshes.prepare(*gpu, frame, rs.meshes, world.uniforms, *rs.gpu->materials, rs.textures);
    benchmark::DoNotOptimize(world.uniforms.records().data());
  }
  state.counters["records"] = static_cast<double>(world.meshes.offsets().size());
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_PrepareWorldDraws)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WorldFrameLow(benchmark::State& state) {
  WorldScene scene;
  if (!scene.make(state)) return;
  for (auto _ : state) scene.draw();
  auto& rs = scene.ctx.state<renderer::RendererState>();
  state.counters["tier"] = rs.current_tier;  // 0 is "low"
}
BENCHMARK(BM_WorldFrameLow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
