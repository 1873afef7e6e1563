// The CPU side of a 2D frame: build_frame_geometry (ordering, batching and the sprite vertices) of
// 100,000 sprites in one batch (the bouncing sprites scene) and of a game-like frame over a few layers
// and textures with UI rectangles between them (the general order).
#include <benchmark/benchmark.h>

#include "frame_draw.h"

namespace {

using namespace quarlo;

void one_batch(render::RenderFrame& f, int n) {
  render::SpriteParams p;
  p.transformed = 1;
  for (int i = 0; i < n; ++i) f.push_sprite(1, 1, float(i % 1280), float(i / 1280 % 720), 2, 2, p);
}

void mixed(render::RenderFrame& f, int n) {
  render::SpriteParams p;
  for (int i = 0; i < n; ++i) {
    p.layer = static_cast<int16_t>(i % 4 == 0 ? 1 : 0);
    p.rotation = i % 3 == 0 ? 0.5f : 0.0f;
    auto texture = static_cast<uint32_t>(i / 256 % 8) + 1;
    f.push_sprite(texture, 1, float(i % 1280), float(i % 720), 16, 16, p);
    if (i % 64 == 0) {
      render::UiQuadCmd q;
      q.layer = 2;
      f.push_ui_quad({&q, 1});
    }
  }
}

// range(0): 0 one batch, 1 mixed.
void BM_FrameGeometry(benchmark::State& state) {
  render::RenderFrame frame;
  if (state.range(0) == 0)
    one_batch(frame, 100000);
  else
    mixed(frame, 100000);
  std::vector<renderer::SpriteVertex> reuse;
  for (auto _ : state) {
    renderer::FrameGeometry g = renderer::build_frame_geometry(frame, {1280, 720}, std::move(reuse));
    benchmark::DoNotOptimize(g.vertices.data());
    reuse = std::move(g.vertices);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_FrameGeometry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
