// Test-mode frames of a small game through the whole host (the player's plugins, headless, on the
// test driver's virtual clock, so no frame sleeps): one test stepping a minute of game time, 3,600
// game frames, per iteration, engine start included. Target: 10,000 game frames per second or more.
// The sprite row is the side-by-side scene's near-empty frame without the GPU: the engine's fixed work
// a frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "quarlo/log/log.h"
#include "quarlo/test_driver/test_driver.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 3600;

// The game's Game.draw body is `draw`: nothing, or the side-by-side scene's near-empty frame (a clear and
// one sprite through a batch).
void run_test_mode_frames(benchmark::State& state, const char* draw) {
  fs::path dir = fs::temp_directory_path() / ("quarlo_test_mode_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir / "tests");
  std::ofstream(dir / "quarlo.toml") << "name = \"Bench\"\nentry = \"main.lua\"\n";
  std::ofstream(dir / "main.lua") << "local quarlo = require('quarlo')\n"
                                     "local Game = {x = 0, v = 1}\n"
                                     "local batch = {{x = 10, y = 10, w = 32, h = 32}}\n"
                                     "function Game.fixed_update() Game.x = Game.x + Game.v / 60 end\n"
                                     "function Game.update(dt)\n"
                                     "  if quarlo.input.pressed('confirm') then Game.v = -Game.v end\n"
                                     "end\n"
                                     "function Game.draw() " << draw << " end\n"
                                     "return Game\n";
  std::ofstream(dir / "tests" / "run.lua") << "local t = require('quarlo').test\n"
                                              "t.test('a minute', function()\n"
                                              "  local g = t.load('main.lua')\n"
                                              "  t.step(g, 60)\n"
                                              "  t.expect(g.x > 59, 'moved')\n"
                                              "end)\n";
  quarlo::log::set_filter(quarlo::log::Filter::parse("warn"));
  bool passed = true;
  for (auto _ : state) {
    auto runner = quarlo::test_driver::run_test_file(dir, "tests/run.lua", 1, dir / "saves", 0);
    passed = passed && quarlo::test_driver::all_passed(*runner);
  }
  if (!passed) state.SkipWithError("the benchmark's test failed");
  state.SetItemsProcessed(state.iterations() * kFrames);
  fs::remove_all(dir);
}

void BM_TestModeFrames(benchmark::State& state) { run_test_mode_frames(state, ""); }
BENCHMARK(BM_TestModeFrames)->Unit(benchmark::kMillisecond);

void BM_TestModeSpriteFrames(benchmark::State& state) {
  run_test_mode_frames(state,
                       "quarlo.draw.clear({ r = 0.1, g = 0.1, b = 0.12, a = 1 }) "
                       "quarlo.draw.sprites(quarlo.assets.white, batch)");
}
BENCHMARK(BM_TestModeSpriteFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
