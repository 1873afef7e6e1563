// ui_bench: one UI frame of N labelled items (id, rect, interaction, a filled rect and a text each), with
// a counting global allocator: once the lists have grown, a frame allocates nothing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_count.h"
#include "quarlo/ui_core/ui_context.h"

namespace {

using quarlo::ui::UiContext;
using quarlo::ui::UiPointerEvent;

void BM_UiCoreFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> labels;
  for (int i = 0; i < n; ++i) labels.push_back("item " + std::to_string(i));
  UiContext ui;
  uint64_t clicks = 0;
  auto frame = [&] {
    ui.push_pointer(UiPointerEvent{0, false, quarlo::ui::PointerPhase::Move, 0, {400, 300}, {}});
    ui.begin_frame(1.0f / 60, {800, 600});
    for (const std::string& label : labels) {
      const uint64_t id = ui.make_id(label);
      const quarlo::ui::Rect r = ui.allocate_rect({0, 0});
      if (ui.interact(id, r).clicked) ++clicks;
      ui.fill_rect(r, 0xFF483E3A, 4);
      ui.draw_text({r.min.x + 8, r.min.y + 6}, label, 0xFFEBE6E6, 0, 16);
    }
    benchmark::DoNotOptimize(ui.end_frame().commands.data());
  };
  frame();  // grow the queues, stacks and draw lists once
  frame();
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t a0 = quarlo::bench::allocations();
    frame();
    allocs += quarlo::bench::allocations() - a0;
  }
  state.counters["items"] = n;
  state.counters["allocs_per_frame"] = double(allocs) / double(state.iterations());
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  benchmark::DoNotOptimize(clicks);
}
BENCHMARK(BM_UiCoreFrame)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
