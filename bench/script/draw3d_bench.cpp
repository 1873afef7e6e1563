// quarlo.draw3d's scene calls in a game frame: 1,000 mesh calls with options (target under 0.5 ms of
// script time), and 50 characters of one model posed and grouped into one batch (target under 1 ms).
// Both run after the renderer's answer, so every call also adds its draw.
#include <benchmark/benchmark.h>

#include "bench_game.h"
#include "gltf_builder.h"
#include "ns/mesh/upload.h"
#include "quarlo/render/mesh_payload.h"

namespace {

using quarlo::bench::BenchGame;

void answer_upload(BenchGame& game, uint64_t tag) {
  game.frame();  // the first draw asks for the upload
  auto bytes = quarlo::render::encode_mesh_created({true, tag, 1, 1, 1});
  game.publish(quarlo::render::kRendererMeshCreated, bytes);
  game.frame();
}

void BM_MeshCalls(benchmark::State& state) {
  BenchGame game(R"(local quarlo = require("quarlo")
local box, tex
return {
  load = function()
    box = quarlo.mesh.box()
    tex = quarlo.assets.texture_from_pixels(1, 1, '\255\0\0\255')
  end,
  draw = function()
    quarlo.draw3d.camera({x = 0, y = 0, z = 1.6})
    for i = 1, 1000 do
      quarlo.draw3d.mesh(box, i % 40, i // 40, 0, {yaw = i * 0.1, scale = 1.5, light = 0.8, materials = {tex}})
    end
  end,
}
)");
  answer_upload(game, quarlo::script::kMeshTagBase + 1);
  for (auto _ : state) game.frame();
}
BENCHMARK(BM_MeshCalls)->Unit(benchmark::kMicrosecond);

void BM_ModelCalls(benchmark::State& state) {
  BenchGame game(R"(local quarlo = require("quarlo")
local hero
local walkers = {}
return {
  load = function()
    hero = quarlo.model.load("hero.glb")
    for i = 1, 50 do
      walkers[i] = hero:animator()
      walkers[i]:play(hero:clips()[1])
    end
  end,
  update = function(dt)
    for i = 1, 50 do walkers[i]:update(dt) end
  end,
  draw = function()
    quarlo.draw3d.camera({x = 0, y = 0, z = 1.6})
    for i = 1, 50 do quarlo.draw3d.model(hero, walkers[i], 2 + i % 10, i // 10, 0, {yaw = i}) end
  end,
}
)",
                 {{"hero.glb", quarlo::anim::testing::character_glb(30, 2000, 1)}});
  answer_upload(game, quarlo::script::kModelTagBase + 1);
  for (auto _ : state) game.frame();
}
BENCHMARK(BM_ModelCalls)->Unit(benchmark::kMicrosecond);

}  // namespace
