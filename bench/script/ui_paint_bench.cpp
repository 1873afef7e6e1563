// ui_paint_bench.cpp: the UI painter over a 2,000-command draw list (rects, shadows, icon cells, lines
// and clips) into a frame record; once the frame's lists have grown, a paint allocates nothing.
#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "ns/ui/paint.h"
#include "quarlo/render/render_frame.h"

namespace {

using namespace quarlo;

// Every pass adds exactly one command, so the loop ends after i = 1999, and 2,000 being a multiple
// of 8 leaves each PushClip with its PopClip.
ui::DrawList bench_list() {
  ui::DrawList list;
  // Widened before the shift, since shifting a 32-bit 3 by 32 is undefined; the value is
  // 0x300000001.
  const uint64_t atlas = (uint64_t{3} << 32) | 1;
  for (int i = 0; list.commands.size() < 2000; ++i) {
    // Columns of 40 cells: i = 45 gives y = 70, x = 30. The 14 by 30 spacing exceeds the 12.25 by
    // 24.5 rect, so cells never overlap.
    float y = static_cast<float>(i % 40) * 14.0f, x = static_cast<float>(i / 40) * 30.0f;
    ui::Rect r{{x, y}, {x + 24.5f, y + 12.25f}};
    switch (i % 8) {
      case 0: list.commands.push_back(ui::shadow_command(r, 0x40000000, {4, 4, 4, 4}, {0, 2}, 6)); break;
      case 1:
      case 2: list.commands.push_back(ui::rect_command(r, 0xFF483E3A, {4, 4, 4, 4}, 0xFF7A6A60, 1)); break;
      case 3: list.commands.push_back(ui::image_command(r, atlas, {0.1f, 0.2f}, {0.15f, 0.3f}, 0xFFFFFFFF, 0)); break;
      case 4: list.commands.push_back(ui::line_command(r.min, {r.max.x, r.min.y}, 1, 0xFFFFFFFF)); break;
      // The clip stays open for the rect of case 6 only, until case 7 pops it.
      case 5: {
        ui::DrawCmd c;
        c.tag = ui::DrawTag::PushClip;
        c.clip.rect = r;
        list.commands.push_back(c);
        break;
      }
      case 6: list.commands.push_back(ui::rect_command(r, 0xFF202020, {0, 0, 0, 0}, 0, 0)); break;
      case 7: {
        ui::DrawCmd c;
        c.tag = ui::DrawTag::PopClip;
        list.commands.push_back(c);
        break;
      }
    }
  }
  return list;
}

void BM_UiPaint(benchmark::State& state) {
  ui::DrawList list = bench_list();
  render::RenderFrame frame;
  script::ui_paint::Painter painter;
  auto paint = [&] {
    // Without the reset each paint would add to the last one's output and the lists would keep
    // growing.
    frame.reset();
    benchmark::DoNotOptimize(script::ui_paint::paint_draw_list(painter, frame, list, {0, 0, 2}).commands);
  };
  paint();  // grow the frame's lists and the clip stack once
  uint64_t allocs = 0;
  for (auto _ : state) {
    // Differences of a running total, so the warm-up's allocations stay out.
    const uint64_t a0 = bench::allocations();
    paint();
    allocs += bench::allocations() - a0;
  }
  state.counters["commands"] = static_cast<double>(list.commands.size());
  // An average: one allocation in 1,000 iterations shows as 0.001, not 0.
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(list.commands.size()));
}
BENCHMARK(BM_UiPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
