// texture_bench.cpp: the CPU mip chain of a 2048 x 2048 colour texture (target: under 6 ms on one
// core), and a 1024 x 1024 trilinear texture created from pixels through the renderer plugin, mips
// built and uploaded, on the offscreen device (llvmpipe).
#include <benchmark/benchmark.h>

#include <memory>

#include "quarlo/core/plugin.h"
#include "quarlo/core/texture_codec.h"
#include "quarlo/log/log.h"
#include "quarlo/render/offscreen_slot.h"
#include "quarlo/renderer/mips.h"
#include "quarlo/renderer/renderer_plugin.h"

namespace {

using namespace quarlo;

std::vector<uint8_t> noise(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  uint32_t x = 2463534242u;
  for (uint8_t& b : px) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return px;
}

void BM_MipChainSrgb2048(benchmark::State& state) {
  std::vector<uint8_t> px = noise(2048, 2048);
  for (auto _ : state) {
    std::vector<renderer::MipLevel> chain = renderer::build_mip_chain(px, 2048, 2048, false);
    benchmark::DoNotOptimize(chain.back().owned.data());
  }
}
BENCHMARK(BM_MipChainSrgb2048)->Unit(benchmark::kMillisecond);

void BM_TrilinearTextureFromPixels1024(benchmark::State& state) {
  log::set_filter(log::Filter::parse("warn"));
  auto offscreen = render::make_offscreen_slot(64, 64);
  if (!offscreen) {
    state.SkipWithError(offscreen.error().c_str());
    return;
  }
  auto bus = std::make_shared<Bus>();
  PluginContext ctx(1, bus);
  ctx.set_surface_slot(&(*offscreen)->slot);
  PluginApi api;
  renderer::renderer_plugin_api(api);
  ctx.set_state(api.new_state());
  api.on_load(ctx);
  std::vector<uint8_t> px = noise(1024, 1024);
  for (auto _ : state) {
    publish_create_texture(*bus, 1, 1024, 1024, px, TextureFilter::Trilinear);
    api.update(ctx, 0);  // applied here: decode, mips, upload
    (*offscreen)->state->device->wait_idle();
    bus->dispatch();
  }
}
BENCHMARK(BM_TrilinearTextureFromPixels1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
