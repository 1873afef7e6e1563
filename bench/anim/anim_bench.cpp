// anim_bench.cpp: importing a full-size character, and posing a crowd every frame.
//   BM_ImportGltf: a GLB of 255 joints, 10,000 vertices and 4 clips animating every joint (target < 5 ms).
//   BM_PoseCrowd: update, sample_pose, global_transforms and skin_matrices for 100 characters of 60
//   joints, one frame per iteration (target < 1 ms).
#include <benchmark/benchmark.h>

#include "gltf_builder.h"
#include "quarlo/anim/animator.h"
#include "quarlo/anim/gltf_import.h"

namespace {

using namespace quarlo::anim;

void BM_ImportGltf(benchmark::State& state) {
  const std::vector<uint8_t> glb = testing::character_glb(255, 10000, 4);
  std::size_t joints = 0, clips = 0, triangles = 0;
  for (auto _ : state) {
    auto model = import_gltf(glb, nullptr);
    if (!model) {
      state.SkipWithError(model.error().c_str());
      return;
    }
    joints = model->skeleton.joints.size();
    clips = model->clips.size();
    triangles = model->triangle_count();
    benchmark::DoNotOptimize(model->vertices.data());
  }
  state.counters["joints"] = static_cast<double>(joints);
  state.counters["clips"] = static_cast<double>(clips);
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ImportGltf)->Unit(benchmark::kMillisecond);

void BM_PoseCrowd(benchmark::State& state) {
  auto model = import_gltf(testing::character_glb(60, 2000, 2), nullptr);
  if (!model) {
    state.SkipWithError(model.error().c_str());
    return;
  }
  struct Character {
    CharacterAnimator animator;
    Pose pose;
    std::vector<Affine> globals, skins;
  };
  std::vector<Character> crowd(100);
  for (std::size_t i = 0; i < crowd.size(); ++i) {
    crowd[i].animator = CharacterAnimator::with_clips(*model);
    (void)crowd[i].animator.play(model->clips[i % 2].name);
    (void)crowd[i].animator.update(*model, 0.01f * static_cast<float>(i));
  }
  for (auto _ : state) {
    for (Character& c : crowd) {
      benchmark::DoNotOptimize(c.animator.update(*model, 1.0f / 60));
      c.animator.sample_pose(*model, c.pose);
      model->skeleton.global_transforms(c.pose, c.globals);
      model->skeleton.skin_matrices(c.globals, c.skins);
    }
    benchmark::DoNotOptimize(crowd.back().skins.data());
  }
  state.counters["characters"] = static_cast<double>(crowd.size());
  state.counters["joints"] = static_cast<double>(model->skeleton.joints.size());
}
BENCHMARK(BM_PoseCrowd)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
