// text_bench.cpp: the script time of screen text: a game drawing 8,000 glyphs a frame with
// quarlo.draw.text (200 lines of 40 characters, a tenth of them bold), through the script plugin's own
// pre-update and update hooks (the game's draw, the frame's end, the text-run flush and the atlas
// upload). The glyph atlas is answered as the renderer would, so every glyph becomes a sprite. Target:
// under 1 ms a frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fonts/font_state.h"
#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/core/texture_codec.h"
#include "quarlo/log/log.h"
#include "quarlo/render/render_frame.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"

namespace {

namespace fs = std::filesystem;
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

class TextGame {
 public:
  TextGame() : dir_(fs::temp_directory_path() / ("quarlo_text_bench_" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "main.lua") << kTextGame;
    script::ScriptConfig config(dir_);
    config.entry = "main.lua";
    script::configure(config);
    ctx_.set_frame(&frame_);
    script::script_plugin_desc(api_);
    ctx_.set_state(api_.new_state());
    log::set_filter(log::Filter::parse("warn"));
    api_.init(ctx_);
    api_.on_load(ctx_);
    // The renderer's answer to the glyph atlas request of on_load.
    std::vector<uint8_t> out;
    encode_texture_created({true, script::kGlyphAtlasTagBase + 1, TextureHandle{3, 1}, 512, 512}, out);
    bus_->publish(kRendererTextureCreated, out);
  }
  ~TextGame() {
    api_.shutdown(ctx_);
    fs::remove_all(dir_);
  }
  void frame() {
    frame_.reset();
    bus_->dispatch();
    api_.pre_update(ctx_, 1.0f / 60.0f);
    api_.update(ctx_, 1.0f / 60.0f);
  }
  size_t sprites() const { return frame_.sprite_count(); }

 private:
  fs::path dir_;
  std::shared_ptr<Bus> bus_ = std::make_shared<Bus>();
  PluginContext ctx_{1, bus_};
  render::RenderFrame frame_;
  PluginApi api_;
};

void BM_ScreenText8000Glyphs(benchmark::State& state) {
  TextGame game;
  for (int i = 0; i < 3; ++i) game.frame();  // the atlas answered, the glyphs made
  if (game.sprites() != 8000) {
    state.SkipWithError(("expected 8000 glyph sprites, got " + std::to_string(game.sprites())).c_str());
    return;
  }
  for (auto _ : state) game.frame();
  state.counters["glyphs"] = 8000;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 8000);
}
BENCHMARK(BM_ScreenText8000Glyphs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
