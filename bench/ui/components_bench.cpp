// components_bench: a settings screen of about 200 widgets (rows of toggles, sliders, segmented controls,
// buttons and list rows, and one open modal) built, laid out and drawn every frame, with the counting
// allocator: once warm, a frame allocates nothing. The script icon atlas built from its geometry, and
// every registry icon rasterised into a fresh path atlas.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "alloc_count.h"
#include "quarlo/ui_components/icons/atlas.h"
#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/icons/path_atlas.h"
#include "quarlo/ui_components/icons/registry.h"
#include "quarlo/ui_components/overlays/modal.h"
#include "quarlo/ui_components/widgets/btn.h"
#include "quarlo/ui_components/widgets/list_item.h"
#include "quarlo/ui_components/widgets/segmented.h"
#include "quarlo/ui_components/widgets/slider.h"
#include "quarlo/ui_components/widgets/toggle.h"
#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/style_ctx.h"

namespace {

namespace ui = quarlo::ui;
using T = ui::StyleToken;

constexpr int kRows = 40;  // five widgets each (label, control, button, list row, and the row itself)
constexpr std::array<std::string_view, 3> kQuality = {"Low", "Medium", "High"};

struct Settings {
  std::vector<std::string> labels;
  std::vector<bool> toggles;
  std::vector<float> sliders;
  std::vector<uint32_t> choices;
  bool modal_open = true;
  int widgets = 0;
};

void settings_screen(ui::UiContext& u, ui::StyleCtx& style, Settings& s) {
  s.widgets = 0;
  style.begin(u, "settings", {T::Column, T::Pad4, T::Gap2}, {});
  for (int i = 0; i < kRows; ++i) {
    u.push_id(u.make_id_u64(uint64_t(i)));
    style.begin(u, "row", {T::Row, T::AlignCenter, T::Gap3}, {});
    style.text(u, s.labels[size_t(i)], {T::Grow}, {});
    switch (i % 3) {
      case 0: {
        bool v = s.toggles[size_t(i)];
        ui::toggle_widget(style, u, "", v, false);
        s.toggles[size_t(i)] = v;
        break;
      }
      case 1: ui::slider_widget(style, u, "level", s.sliders[size_t(i)], {.max = 100, .width = 160}); break;
      default: ui::segmented_widget(style, u, "quality", kQuality, s.choices[size_t(i)], false); break;
    }
    ui::btn_widget(style, u, "Reset", {.size = ui::ControlSize::Sm, .variant = ui::Variant::Ghost});
    ui::list_item_widget(style, u, "Details", {.icon = ui::ScriptIcon::ChevronRight});
    style.end(u);
    u.pop_id();
    s.widgets += 5;
  }
  style.end(u);
  if (ui::modal_begin(style, u, "confirm", s.modal_open, {.title = "Apply changes?"})) {
    style.text(u, "Some settings take effect after a restart.", {}, {});
    ui::btn_widget(style, u, "Apply", {.wide = true, .variant = ui::Variant::Primary});
    ui::btn_widget(style, u, "Cancel", {.wide = true});
    ui::modal_end(style, u);
    s.widgets += 4;
  }
}

void BM_SettingsScreen(benchmark::State& state) {
  Settings s;
  for (int i = 0; i < kRows; ++i) s.labels.push_back("Setting number " + std::to_string(i));
  s.toggles.assign(kRows, false);
  s.sliders.assign(kRows, 50);
  s.choices.assign(kRows, 1);
  ui::UiContext u;
  ui::StyleCtx style = ui::StyleCtx::create(u, ui::dark_tokens());
  size_t commands = 0;
  auto frame = [&] {
    ui::set_icon_bindings(true, 1, 1);
    u.push_pointer(ui::UiPointerEvent{0, false, ui::PointerPhase::Move, 0, {400, 300}, {}});
    u.begin_frame(1.0f / 60, {1280, 720});
    style.begin_frame(u);
    settings_screen(u, style, s);
    style.end_frame(u);
    commands = u.end_frame().commands.size();
  };
  for (int i = 0; i < 4; ++i) frame();  // the layout settles, the lists and states grow once
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t a0 = quarlo::bench::allocations();
    frame();
    allocs += quarlo::bench::allocations() - a0;
  }
  state.counters["widgets"] = s.widgets;
  state.counters["commands"] = double(commands);
  state.counters["allocs_per_frame"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_SettingsScreen)->Unit(benchmark::kMicrosecond);

void BM_IconAtlas(benchmark::State& state) {
  for (auto _ : state) {
    ui::IconAtlasImage img = ui::build_icon_atlas();
    benchmark::DoNotOptimize(img.pixels.data());
  }
  state.counters["samples"] = 155232;
}
BENCHMARK(BM_IconAtlas)->Unit(benchmark::kMillisecond);

void BM_RegistryIcons(benchmark::State& state) {
  for (ui::IconId id = 1; id <= ui::kRegistryIconCount; ++id) benchmark::DoNotOptimize(ui::registry_icon(id));
  for (auto _ : state) {
    ui::PathAtlas atlas = ui::PathAtlas::create();  // icons are parsed and flattened once per thread
    for (ui::IconId id = 1; id <= ui::kRegistryIconCount; ++id) benchmark::DoNotOptimize(atlas.get_or_insert(id, 24));
    benchmark::DoNotOptimize(atlas.pixels.data());
  }
  state.counters["icons"] = ui::kRegistryIconCount;
}
BENCHMARK(BM_RegistryIcons)->Unit(benchmark::kMillisecond);

}  // namespace
