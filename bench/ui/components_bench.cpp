// components_bench: the script icon atlas built from its geometry.
#include <benchmark/benchmark.h>

#include "quarlo/ui_components/icons/atlas.h"

namespace {

void BM_IconAtlas(benchmark::State& state) {
  for (auto _ : state) {
    quarlo::ui::IconAtlasImage img = quarlo::ui::build_icon_atlas();
    benchmark::DoNotOptimize(img.pixels.data());
  }
  state.counters["samples"] = 155232;
}
BENCHMARK(BM_IconAtlas)->Unit(benchmark::kMillisecond);

}  // namespace
