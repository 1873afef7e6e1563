// ui_buttons_bench.cpp: a menu-like UI of 200 interactive widgets (buttons, list rows with a sub line,
// card buttons), each with its props table made in Game.ui every frame, laid out and painted through
// the script plugin's own hooks. Target: at most 0.4 ms a frame and no C++ allocation once warm.
#include <benchmark/benchmark.h>

#include "ui_bench_frames.h"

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
  quarlo::bench::run_ui_frames(state, game);
}
BENCHMARK(BM_UiButtons)->Unit(benchmark::kMicrosecond);

}  // namespace
