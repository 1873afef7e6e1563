// The per-frame cost of the Lua bridge: the script plugin's pre-update and update hooks for a game
// whose callbacks are all empty (one fixed step, update, draw and ui every frame, frame bridge included);
// painting images and deriving a material's maps from a game's update; and the type check of a small main.tl against the API declarations the player carries, as the first
// check of a thread (compiler load and declarations included) and as every later one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"
#include "quarlo/render/render_frame.h"
#include "quarlo/script/api_declarations.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"
#include "quarlo/teal/teal_compiler.h"
#include "bench_game.h"
#include "ui_bench_frames.h"

namespace {

using quarlo::bench::BenchGame;

void BM_EmptyGameFrame(benchmark::State& state) {
  BenchGame game("local Game = {}\n"
                 "function Game.load() end\nfunction Game.fixed_update() end\n"
                 "function Game.update(dt) end\nfunction Game.draw() end\nfunction Game.ui() end\n"
                 "return Game\n");
  for (auto _ : state) game.frame();
}
BENCHMARK(BM_EmptyGameFrame);

// A UI of 200 texts: 16 rows of 10 in a column, then 40 in a grid of 4 columns inside a panel, laid
// out and painted every frame.
void BM_UiTextColumns(benchmark::State& state) {
  BenchGame game(R"(local quarlo = require("quarlo")
local Game = {}
local labels = {}
for i = 1, 200 do labels[i] = "item " .. i end
local function cells(from, to) for i = from, to do quarlo.ui.text(labels[i], { role = "label" }) end end
function Game.ui()
  quarlo.ui.column({ inset = "hud", gap = 1 }, function()
    for r = 0, 15 do quarlo.ui.row({ gap = 1 }, function() cells(r * 10 + 1, r * 10 + 10) end) end
    quarlo.ui.panel(function() quarlo.ui.grid({ cols = 4, gap = 1 }, function() cells(161, 200) end) end)
  end)
end
return Game
)");
  for (int i = 0; i < 10; ++i) game.frame();  // the layout settles and the lists reach their size
  quarlo::bench::run_ui_frames(state, game);
}
BENCHMARK(BM_UiTextColumns)->Unit(benchmark::kMicrosecond);

// About thirty lines: the Game record, a local record, the standard library, a generic call.
constexpr const char* kSmallMain = R"(local quarlo = require("quarlo")
local record Ball
   pos: quarlo.Vec2
   vel: quarlo.Vec2
end
local Game: quarlo.Game = {}
local balls: {Ball} = {}
local score = 0
function Game.load()
   local rng = quarlo.math.random(3)
   for i = 1, 10 do
      balls[i] = { pos = quarlo.vec2.new(rng:range(0, 100), i * 8), vel = quarlo.vec2.from_angle(rng:next() * 6.28) }
   end
end
function Game.update(dt: number)
   for _, b in ipairs(balls) do
      b.pos = quarlo.vec2.add(b.pos, quarlo.vec2.scale(b.vel, dt))
      b.pos.x = quarlo.math.clamp(b.pos.x, 0, 100)
   end
   local fast = quarlo.array.filter(balls, function(b: Ball): boolean return quarlo.vec2.len(b.vel) > 0.5 end)
   score = score + #fast
end
function Game.input(e: quarlo.InputEvent)
   if e.kind == "key" and e.down then score = 0 end
end
function Game.unload()
   print(quarlo.format.int(score), quarlo.string.trim("  done  "))
end
return Game
)";

void check_small_main(benchmark::State& state, quarlo::teal::TealCell& cell) {
  auto r = quarlo::teal::teal_check(cell, ".", kSmallMain, "main.tl", quarlo::script::api_declaration_text());
  if (!r) state.SkipWithError(to_string(r.error().front()).c_str());
}

// A fresh compiler every time: its load, the declarations' check and the game's.
void BM_CheckSmallMainFirstOnThread(benchmark::State& state) {
  for (auto _ : state) {
    quarlo::teal::TealCell cell;
    check_small_main(state, cell);
  }
  state.counters["declaration_bytes"] = static_cast<double>(quarlo::script::api_declaration_text().size());
}
BENCHMARK(BM_CheckSmallMainFirstOnThread)->Unit(benchmark::kMillisecond);

// The same compiler again, as every load after the first does.
void BM_CheckSmallMain(benchmark::State& state) {
  quarlo::teal::TealCell cell;
  check_small_main(state, cell);
  for (auto _ : state) check_small_main(state, cell);
}
BENCHMARK(BM_CheckSmallMain)->Unit(benchmark::kMillisecond);

// One frame of a game whose update paints: 300 mixed anti-aliased shapes recorded on a 256 x 256 image
// and painted by one get (recording, the painters and the frame bridge). Target: under 2 ms.
void BM_PaintShapes(benchmark::State& state) {
  BenchGame game(R"(local quarlo = require("quarlo")
local Game = {}
local c = { r = 0.8, g = 0.4, b = 0.2, a = 0.8 }
function Game.update()
   local img = quarlo.image.new(256, 256, { r = 0, g = 0, b = 0, a = 1 })
   for i = 0, 49 do
      local x, y = (i * 37) % 256, (i * 91) % 256
      img:rect(x, y, 24.5, 16.5, c)
      img:circle(x, y, 12, c, { soft = 2 })
      img:ring(x, y, 16, 3, c)
      img:ellipse(x, y, 20, 9, c, { rotation = 0.4 })
      img:arc(x, y, 14, 0.5, 2.5, 4, c)
      img:line(x, y, x + 40, y + 25, 3, c)
   end
   img:get(0, 0)
end
return Game
)");
  for (auto _ : state) game.frame();
}
BENCHMARK(BM_PaintShapes)->Unit(benchmark::kMillisecond);

// Four octaves of tiled value noise over a 512 x 512 image, painted by one get. Target: under 20 ms.
void BM_TiledNoise(benchmark::State& state) {
  BenchGame game(R"(local quarlo = require("quarlo")
local Game = {}
function Game.update()
   local img = quarlo.image.new(512, 512, { r = 0.5, g = 0.5, b = 0.5, a = 1 })
   img:noise(32, 7, 1, { r = 1, g = 1, b = 1 }, { octaves = 4, tile = true })
   img:get(0, 0)
end
return Game
)");
  for (auto _ : state) game.frame();
}
BENCHMARK(BM_TiledNoise)->Unit(benchmark::kMillisecond);

// quarlo.material.new with a painted 1024 x 1024 height image: its bytes, the normal and cavity maps,
// the rme map and the texture requests (equal ones found by content). Target: under 40 ms.
void BM_MaterialFromHeight(benchmark::State& state) {
  BenchGame game(R"(local quarlo = require("quarlo")
local Game = {}
local height
function Game.load()
   height = quarlo.image.new(1024, 1024, { r = 0, g = 0, b = 0, a = 1 })
   height:noise(64, 3, 1, { r = 1, g = 1, b = 1 }, { octaves = 3, tile = true })
end
function Game.update()
   quarlo.material.new({ albedo = quarlo.assets.white, height = height, roughness = 0.6 })
end
return Game
)");
  for (auto _ : state) game.frame();
}
BENCHMARK(BM_MaterialFromHeight)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
