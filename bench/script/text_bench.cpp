// text_bench.cpp: the script time of screen text: a game drawing 8,000 glyphs a frame with
// quarlo.draw.text (200 lines of 40 characters, a tenth of them bold), through the script plugin's own
// pre-update and update hooks (the game's draw, the frame's end, the text-run flush and the atlas
// upload). The glyph atlas is answered as the renderer would, so every glyph becomes a sprite. Target:
// under 1 ms a frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_game.h"
#include "fonts/font_state.h"
#include "quarlo/core/texture_codec.h"

namespace {

using namespace quarlo;

// LINES strings of 40 printable characters, made once at load; each frame draws them all.
constexpr const char* kTextGame = R"(local quarlo = require("quarlo")
local lines = {}
local Game = {}
function Game.load()
  for i = 1, 200 do
    local chars = {}
    for j = 1, 40 do chars[j] = string.char(33 + (i * 7 + j * 13) % 94) end
    lines[i] = table.concat(chars)
  end
end
function Game.draw()
  for i = 1, 200 do
    quarlo.draw.text(lines[i], 8 + (i % 3) * 400, (i % 50) * 14, { size = 12, bold = i % 10 == 0 })
  end
end
return Game
)";

// Queues the renderer's answer to the glyph atlas request of on_load for the game's next frame.
void answer_glyph_atlas(quarlo::bench::BenchGame& game) {
  std::vector<uint8_t> out;
  encode_texture_created({true, script::kGlyphAtlasTagBase + 1, TextureHandle{3, 1}, 512, 512}, out);
  game.publish(kRendererTextureCreated, out);
}

void BM_ScreenText8000Glyphs(benchmark::State& state) {
  quarlo::bench::BenchGame game(kTextGame);
  answer_glyph_atlas(game);
  for (int i = 0; i < 3; ++i) game.frame();  // the atlas answered, the glyphs made
  if (game.drawn().sprite_count() != 8000) {
    state.SkipWithError(("expected 8000 glyph sprites, got " + std::to_string(game.drawn().sprite_count())).c_str());
    return;
  }
  for (auto _ : state) game.frame();
  state.counters["glyphs"] = 8000;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 8000);
}
BENCHMARK(BM_ScreenText8000Glyphs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
