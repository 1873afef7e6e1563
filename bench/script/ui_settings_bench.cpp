// ui_settings_bench.cpp: a settings screen of about 200 quarlo.ui widgets (labelled toggles, sliders and
// segmented controls, text boxes, buttons and list rows) declared, laid out and painted every frame
// through the script plugin's own hooks. Target: at most 0.5 ms a frame and no allocation once warm.
#include <benchmark/benchmark.h>

#include "ui_bench_frames.h"

namespace {

constexpr const char* kSettingsGame = R"(local quarlo = require("quarlo")
local Game = {}
local s = {}
for i = 1, 4 do
  s[i] = { music = true, voices = false, subtitles = true, volume = 0.5, gamma = 1.2, sensitivity = 40,
           quality = "high", mode = 2, name = "Player " .. i, seed = "", clan = "" }
end
local qualities = { options = { "low", "medium", "high" } }
local modes = { options = { 1, 2, 3 }, labels = { "Windowed", "Borderless", "Full" } }
local function section(t, i)
  for row = 1, 5 do
    quarlo.ui.toggle(t, "music", { label = "Music", hint = "Plays in menus" })
    quarlo.ui.toggle(t, "voices", { label = "Voices" })
    quarlo.ui.toggle(t, "subtitles", { label = "Subtitles", disabled = row == 5 })
    quarlo.ui.slider(t, "volume", { label = "Volume", min = 0, max = 1, step = 0.05 })
    quarlo.ui.slider(t, "gamma", { label = "Gamma", min = 0.5, max = 2.5, step = 0.1 })
    quarlo.ui.slider(t, "sensitivity", { label = "Sensitivity", min = 1, max = 100 })
    quarlo.ui.segmented(t, "quality", { label = "Quality", options = qualities.options })
    quarlo.ui.segmented(t, "mode", { label = "Display", options = modes.options, labels = modes.labels })
  end
  quarlo.ui.input(t, "name", { label = "Name", max_len = 16 })
  quarlo.ui.input(t, "seed", { placeholder = "Random seed" })
  quarlo.ui.input(t, "clan", { label = "Clan", placeholder = "None" })
  quarlo.ui.button("Apply", { primary = true })
  quarlo.ui.button("Reset")
  quarlo.ui.list_item("Controls", { icon = "gamepad", sub = "Both devices" })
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
  quarlo::bench::run_ui_frames(state, game);
  auto& plugin = game.context().state<quarlo::script::ScriptPlugin>();
  state.counters["commands"] =
      static_cast<double>(quarlo::script::read_ui_state(plugin.state->ui.handle)->draw_list.commands.size());
}
BENCHMARK(BM_UiSettingsScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
