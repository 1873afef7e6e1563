// flex_bench: a 1,000-node flex tree (sections of toolbars with growers and spacers, wrapping grids of
// cards with text) declared, measured and placed every frame. Once warm, a frame allocates nothing and
// a still layout asks for no repaint.
#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/style_ctx.h"

namespace {

using quarlo::ui::StyleCtx;
using quarlo::ui::StyleToken;
using quarlo::ui::StyleTokens;
using quarlo::ui::UiContext;
using T = StyleToken;

constexpr int kSections = 32;      // 31 nodes each
constexpr int kCards = 8;          // per section grid, 3 nodes each
constexpr int kFooterItems = 6;    // with the root and the footer row: 1,000 nodes

void declare_tree(UiContext& ui, StyleCtx& style) {
  style.begin(ui, "screen", {T::Column, T::Pad4, T::Gap3}, {});
  for (int s = 0; s < kSections; ++s) {
    ui.push_id(ui.make_id_u64(uint64_t(s)));
    style.begin(ui, "section", {T::Column, T::Surface1, T::Pad2, T::Gap2, T::Radius2}, {});
    style.begin(ui, "toolbar", {T::Row, T::Gap2, T::AlignCenter}, {});
    style.text(ui, "Section title", {T::TextSize3, T::FontLabel}, {});
    style.item(ui, 0);
    ui.allocate_rect({0, 24});
    ui.allocate_rect({0, 24});
    style.end(ui);
    style.begin(ui, "grid", {T::Row, T::Wrap, T::Gap2}, {});
    for (int c = 0; c < kCards; ++c) {
      ui.push_id(ui.make_id_u64(uint64_t(c)));
      style.begin(ui, "card", {T::Column, T::Surface2, T::Pad2, T::Width48, T::Grow}, {});
      style.text(ui, "Card", {}, {});
      style.text(ui, "caption text", {T::TextMuted, T::TextSize0}, {});
      style.end(ui);
      ui.pop_id();
    }
    style.end(ui);
    style.end(ui);
    ui.pop_id();
  }
  style.begin(ui, "footer", {T::Row, T::JustifyBetween}, {});
  for (int i = 0; i < kFooterItems; ++i) ui.allocate_rect({40, 20});
  style.end(ui);
  style.end(ui);
}

void BM_FlexLayout(benchmark::State& state) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, quarlo::ui::dark_tokens());
  bool repainted = false;
  auto frame = [&] {
    ui.begin_frame(1.0f / 60, {1280, 720});
    style.begin_frame(ui);
    declare_tree(ui, style);
    style.end_frame(ui);
    repainted = ui.repaint;
    benchmark::DoNotOptimize(ui.end_frame().commands.data());
  };
  for (int i = 0; i < 4; ++i) frame();  // settle the wrapping grids and grow every list once
  uint64_t allocs = 0;
  uint64_t repaints = 0;
  for (auto _ : state) {
    const uint64_t a0 = quarlo::bench::allocations();
    frame();
    allocs += quarlo::bench::allocations() - a0;
    repaints += repainted ? 1 : 0;
  }
  state.counters["nodes"] = double(style.state().nodes.size());
  state.counters["allocs_per_frame"] = double(allocs) / double(state.iterations());
  state.counters["repaints"] = double(repaints);
}
BENCHMARK(BM_FlexLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
