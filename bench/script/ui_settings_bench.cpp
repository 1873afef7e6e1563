// ui_settings_bench.cpp: a settings screen of about 200 quarlo.ui widgets (labelled toggles, sliders and
// segmented controls, text boxes, buttons and list rows) declared, laid out and painted every frame
// through the script plugin's own hooks. Target: at most 0.5 ms a frame and no allocation once warm.
#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "bench_game.h"
#include "ns/ui/ui_state.h"
#include "plugin_state.h"
#include "script_state.h"

namespace {

constexpr const char* kSettingsGame = R"(local quarlo = require("quarlo")
local Game = {}
local s = {}
for i = 1, 4 do
  s[i] = { music = true, voices = false, subtitles = true, volume = 0.5, gamma = 1.2, sensitivity = 40,
           quality = "high", mode = 2, name = "Player " .. i, seed = "" }
end
local qualities = { options = { "low", "medium", "high" } }
local modes = { options = { 1, 2, 3 }, labels = { "Windowed", "Borderless", "Full" } }
local function section(t, i)
  for row = 1, 4 do
    quarlo.ui.toggle(t, "music", { label = "Music", hint = "Plays in menus" })
    quarlo.ui.toggle(t, "voices", { label = "Voices" })
    quarlo.ui.toggle(t, "subtitles", { label = "Subtitles", disabled = row == 4 })
    quarlo.ui.slider(t, "volume", { label = "Volume", min = 0, max = 1, step = 0.05 })
    quarlo.ui.slider(t, "gamma", { label = "Gamma", min = 0.5, max = 2.5, step = 0.1 })
    quarlo.ui.slider(t, "sensitivity", { label = "Sensitivity", min = 1, max = 100 })
    quarlo.ui.segmented(t, "quality", { label = "Quality", options = qualities.options })
    quarlo.ui.segmented(t, "mode", { label = "Display", options = modes.options, labels = modes.labels })
  end
  quarlo.ui.input(t, "name", { label = "Name", max_len = 16 })
  quarlo.ui.input(t, "seed", { placeholder = "Random seed" })
  quarlo.ui.button("Apply", { primary = true })
  quarlo.ui.button("Reset")
  quarlo.ui.list_item("Controls", { icon = "gamepad", sub = "Keyboard and gamepad" })
  quarlo.ui.list_item("Credits")
end
function Game.ui()
  quarlo.ui.column({ inset = "hud", gap = 1 }, function()
    for i = 1, 4 do section(s[i], i) end
  end)
end
return Game
)";

void BM_UiSettingsScreen(benchmark::State& state) {
  quarlo::bench::BenchGame game(kSettingsGame);
  for (int i = 0; i < 10; ++i) game.frame();  // the layout settles and the lists reach their size
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t a0 = quarlo::bench::allocations();
    game.frame();
    allocs += quarlo::bench::allocations() - a0;
  }
  quarlo::script::UiRead ui =
      quarlo::script::read_ui_state(game.context().state<quarlo::script::ScriptPlugin>().state->ui.handle);
  state.counters["elements"] = static_cast<double>(ui->ids.used_count());
  state.counters["commands"] = static_cast<double>(ui->draw_list.commands.size());
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UiSettingsScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
