// ui_buttons_bench.cpp: a menu-like UI of 200 interactive widgets (buttons, list rows with a sub line,
// card buttons), each with its props table made in Game.ui every frame, laid out and painted through
// the script plugin's own hooks. Target: at most 0.4 ms a frame and no C++ allocation once warm.
#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "bench_game.h"
#include "ns/ui/ui_state.h"
#include "plugin_state.h"

namespace {

using quarlo::bench::BenchGame;

constexpr const char* kButtonsGame = R"(local quarlo = require("quarlo")
local Game = {}
local labels = {}
for i = 1, 200 do labels[i] = "Option " .. i end
local picked = 0
local function widget(i)
  local kind = i % 3
  if kind == 0 then
    if quarlo.ui.button(labels[i], { variant = "primary", size = "md", icon = "play" }) then picked = i end
  elseif kind == 1 then
    if quarlo.ui.list_item(labels[i], { icon = "star", sub = "Second line", selected = i == picked }) then picked = i end
  else
    if quarlo.ui.card_btn(labels[i], { sub = "Card", icon = "flame", width = 20 }) then picked = i end
  end
end
function Game.ui()
  quarlo.ui.grid({ cols = 5, gap = 1, inset = "hud" }, function()
    for i = 1, 200 do widget(i) end
  end)
end
return Game
)";

void BM_UiButtons(benchmark::State& state) {
  BenchGame game(kButtonsGame);
  for (int i = 0; i < 10; ++i) game.frame();  // the layout settles and the lists reach their size
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t a0 = quarlo::bench::allocations();
    game.frame();
    allocs += quarlo::bench::allocations() - a0;
  }
  auto& plugin = game.context().state<quarlo::script::ScriptPlugin>();
  state.counters["elements"] = static_cast<double>(quarlo::script::read_ui_state(plugin.state->ui.handle)->ids.used_count());
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UiButtons)->Unit(benchmark::kMicrosecond);

}  // namespace
