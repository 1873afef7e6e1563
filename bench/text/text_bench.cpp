// Text throughput: laying out cached screen text, cold rasterisation, an animated zoom, the world-text bake.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "quarlo/text/baked_font.h"
#include "quarlo/text/embedded_fonts.h"
#include "quarlo/text/glyph_cache.h"

namespace quarlo::text {
namespace {

std::unique_ptr<GlyphCache> make_cache() {
  auto cache = std::make_unique<GlyphCache>();
  (void)cache->add_font(embedded_regular_font_bytes());
  (void)cache->add_font(embedded_bold_font_bytes());
  return cache;
}

// 50 lines of 40 characters: a screen of 2,000 glyphs.
std::vector<std::string> screen_lines() {
  const std::string words = "The quick brown fox jumps over the lazy dog; 0123456789 (Score: 42) ";
  std::vector<std::string> lines;
  for (size_t i = 0; i < 50; ++i) {
    std::string line;
    for (size_t k = 0; line.size() < 40; ++k) line += words[(i * 7 + k) % words.size()];
    lines.push_back(line);
  }
  return lines;
}

void BM_LayoutCachedRun(benchmark::State& state) {
  std::unique_ptr<GlyphCache> owned = make_cache();
  GlyphCache& cache = *owned;
  std::vector<std::string> lines = screen_lines();
  RasterSize rs{1, 16, true};
  std::vector<TextQuad> quads;
  auto lay_out = [&] {
    quads.clear();
    for (size_t i = 0; i < lines.size(); ++i) {
      float y = 20.0f * float(i) + 0.25f;
      (void)cache.layout(uint16_t(i % 2), rs, lines[i], 10.3f, y, true);
      cache.layout_run(uint16_t(i % 2), rs, lines[i], 10.3f, y, true, quads);
    }
  };
  lay_out();  // every glyph cached before timing
  for (auto _ : state) {
    lay_out();
    benchmark::DoNotOptimize(quads.data());
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_LayoutCachedRun)->Unit(benchmark::kMicrosecond);

// Every key new: printable ASCII and Latin-1 at 16 px in all four phases, into a fresh cache.
void BM_RasteriseCold(benchmark::State& state) {
  std::vector<char32_t> chars;
  for (char32_t c = 0x21; c < 0x7F; ++c) chars.push_back(c);
  for (char32_t c = 0xA1; c <= 0xFF; ++c) chars.push_back(c);
  int64_t glyphs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<GlyphCache> owned = make_cache();
    GlyphCache& cache = *owned;
    state.ResumeTiming();
    for (char32_t c : chars)
      for (uint8_t phase = 0; phase < 4; ++phase) benchmark::DoNotOptimize(cache.glyph(0, c, 16, phase));
    glyphs += int64_t(chars.size()) * 4;
  }
  state.SetItemsProcessed(glyphs);
}
BENCHMARK(BM_RasteriseCold)->Unit(benchmark::kMillisecond);

// One 40-character label drawn for 600 frames while its scale glides from 1 to 4.
void BM_AnimatedZoom(benchmark::State& state) {
  const std::string label = "Level 3 - The Sunken Library (press A)!";
  constexpr int frames = 600;
  GlyphCacheStats totals;
  std::vector<TextQuad> quads;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<GlyphCache> owned = make_cache();
    GlyphCache& cache = *owned;
    state.ResumeTiming();
    for (int f = 0; f < frames; ++f) {
      float scale = 1.0f + 3.0f * float(f) / float(frames - 1);
      RasterSize rs = cache.raster_size(0, label, 16, scale);
      (void)cache.layout(0, rs, label, 100.5f, 50, true);
      quads.clear();
      cache.layout_run(0, rs, label, 100.5f, 50, true, quads);
      benchmark::DoNotOptimize(quads.data());
      cache.begin_frame();
      (void)cache.dirty_rect();
    }
    totals.rasterised += cache.stats().rasterised;
    totals.grew += cache.stats().grew;
    totals.repacked += cache.stats().repacked;
  }
  double runs = double(state.iterations());
  state.counters["rasterised"] = double(totals.rasterised) / runs;
  state.counters["grew"] = double(totals.grew) / runs;
  state.counters["repacked"] = double(totals.repacked) / runs;
  state.counters["frame"] = benchmark::Counter(runs * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnimatedZoom)->Unit(benchmark::kMillisecond);

// The world-text bake: regular and bold at 16, 32, 64 and 96 px.
void BM_BakeWorldText(benchmark::State& state) {
  const std::vector<float> sizes = {16, 32, 64, 96};
  for (auto _ : state) {
    std::optional<BakedFont> font = BakedFont::bake(embedded_regular_font(), embedded_bold_font(), sizes, 1);
    if (!font) state.SkipWithError("the bake failed");
    benchmark::DoNotOptimize(font);
  }
}
BENCHMARK(BM_BakeWorldText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarlo::text

BENCHMARK_MAIN();
