// ui_screens_bench.cpp: a frame of the screen stack's cross-fade: two screens of 50-item menus, both
// drawn (the outgoing one inert) and faded over the base and overlay lists. The top changes every
// frame, so every measured frame is a cross-fade's. Target: 0.3 ms per frame, no allocation once warm.
#include <benchmark/benchmark.h>

#include "bench_game.h"
#include "ui_bench_frames.h"

namespace {

void BM_UiScreenFade(benchmark::State& state) {
  quarlo::bench::BenchGame game(R"(local quarlo = require("quarlo")
local Game = {}
local nav = { "main" }
local labels = {}
for i = 1, 50 do labels[i] = "entry " .. i end
local function list(id)
  return function()
    quarlo.ui.menu(id, function()
      for i = 1, 50 do quarlo.ui.menu_item(labels[i]) end
    end)
  end
end
local routes = { main = list("main"), options = list("options") }
function Game.update()
  if nav[2] then quarlo.ui.pop(nav) else quarlo.ui.push(nav, "options") end
end
function Game.ui()
  quarlo.ui.screens(nav, routes)
end
return Game
)");
  for (int i = 0; i < 20; ++i) game.frame();  // the layout settles and the lists reach their size
  quarlo::bench::run_ui_frames(state, game);
}
BENCHMARK(BM_UiScreenFade)->Unit(benchmark::kMicrosecond);

}  // namespace
