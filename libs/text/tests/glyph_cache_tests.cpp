#include "quarlo/text/glyph_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_rasteriser.h"
#include "quarlo/log/log.h"

namespace quarlo::text {
namespace {

using testing::FakeFonts;
using testing::fake_coverage;
using testing::fake_font_bytes;
using testing::make_fake_rasteriser;

struct FakeCache {
  std::shared_ptr<FakeFonts> fonts = std::make_shared<FakeFonts>();
  GlyphCache cache;
  FakeCache(uint32_t w, uint32_t h, uint32_t largest) : cache(w, h, largest, make_fake_rasteriser(fonts)) {
    EXPECT_EQ(cache.add_font(fake_font_bytes()), std::optional<uint16_t>(0));
  }
};

// The glyph's atlas pixels are the ones the rasteriser drew for it.
void expect_pixels(const GlyphCache& cache, char32_t c, uint8_t phase, const GlyphEntry& e) {
  ASSERT_GT(e.width * e.height, 0u);
  EXPECT_EQ(cache.copy_region(e.x, e.y, e.width, e.height), fake_coverage(c, float(phase) / 4, e.width, e.height))
      << "glyph U+" << std::hex << uint32_t(c);
}

// Looks glyphs of px up, one new character each, until the atlas version moves; the number placed before.
size_t fill_until_repack(GlyphCache& cache, uint16_t px, char32_t& next) {
  uint32_t version = cache.atlas_version();
  size_t placed = 0;
  while (cache.atlas_version() == version) {
    (void)cache.glyph(0, next++, px, 0);
    ++placed;
    EXPECT_LT(placed, 100000u);
    if (placed >= 100000) break;
  }
  return placed - 1;
}

TEST(GlyphCache, StartsEmpty) {
  GlyphCache cache;
  EXPECT_EQ(cache.atlas_size(), (AtlasSize{512, 512}));
  EXPECT_EQ(cache.atlas_version(), 0u);
  EXPECT_EQ(cache.revision(), 0u);
  EXPECT_EQ(cache.dirty_rect(), std::nullopt);
  EXPECT_EQ(cache.atlas_pixels().size(), 512u * 512u);
}

TEST(GlyphCache, FontsGetIdsInOrderAndBadBytesNone) {
  FakeCache f(64, 64, 64);
  EXPECT_EQ(f.cache.add_font({'x', 'y'}), std::nullopt);
  EXPECT_EQ(f.cache.add_font({}), std::nullopt);
  EXPECT_EQ(f.cache.add_font(fake_font_bytes()), std::optional<uint16_t>(1));
  EXPECT_EQ(f.cache.font_count(), 2u);
}

TEST(GlyphCache, OneRasterisationPerKey) {
  FakeCache f(512, 512, 512);
  GlyphEntry a = f.cache.glyph(0, 'a', 10, 0);
  EXPECT_EQ(f.fonts->rasterise_calls, 1u);
  EXPECT_EQ(f.cache.revision(), 1u);
  EXPECT_EQ(f.cache.glyph(0, 'a', 10, 0), a);
  EXPECT_EQ(f.cache.glyph(0, 'a', 10, 4), a);  // phase is taken modulo 4
  EXPECT_EQ(f.fonts->rasterise_calls, 1u);
  EXPECT_EQ(f.cache.revision(), 1u);
  expect_pixels(f.cache, 'a', 0, a);
  EXPECT_EQ(f.cache.dirty_rect(), (AtlasRect{a.x, a.y, a.width, a.height}));
  // Each of font, size and phase is its own key.
  (void)f.cache.glyph(0, 'a', 11, 0);
  (void)f.cache.glyph(0, 'a', 10, 1);
  EXPECT_EQ(f.fonts->rasterise_calls, 3u);
  // An unknown font id looks the glyph up in font 0, but has no advance or metrics of its own.
  EXPECT_EQ(f.cache.glyph(9, 'a', 10, 0), a);
  EXPECT_EQ(f.cache.advance(9, 10, 'a'), 0.0f);
  EXPECT_EQ(f.cache.line_metrics(9, 10), LineMetrics{});
  EXPECT_EQ(f.fonts->rasterise_calls, 3u);
}

TEST(GlyphCache, EmptyGlyphsTakeNoRoom) {
  struct Case {
    std::string name;
    char32_t c;
    bool want_advance;
  } cases[] = {{"space", U' ', true}, {"bell", 0x07, false}, {"line feed", U'\n', false},
               {"delete", 0x7F, false}, {"C1 control", 0x9F, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCache f(64, 64, 64);
    GlyphEntry e = f.cache.glyph(0, c.c, 20, 0);
    EXPECT_EQ(e.width, 0u);
    EXPECT_EQ(e.height, 0u);
    EXPECT_EQ(e.advance > 0, c.want_advance);
    EXPECT_EQ(f.cache.advance(0, 20, c.c), e.advance);
    EXPECT_EQ(f.cache.revision(), 0u);
    EXPECT_EQ(f.cache.dirty_rect(), std::nullopt);
    EXPECT_NE(f.cache.find({c.c, 0, 20, 0}), nullptr);  // cached, so it is not rasterised again
  }
}

TEST(GlyphCache, GrowsWhenFullAndKeepsEveryGlyphsPixels) {
  log::ScopedCapture capture;
  FakeCache f(512, 512, 4096);
  f.fonts->size = [](uint32_t, float) { return std::pair{30u, 30u}; };
  char32_t next = 0x100;
  size_t before = fill_until_repack(f.cache, 30, next);
  EXPECT_EQ(f.cache.atlas_size(), (AtlasSize{512, 1024}));
  EXPECT_EQ(f.cache.atlas_version(), 1u);
  EXPECT_EQ(f.cache.stats().grew, 1u);
  EXPECT_EQ(f.cache.dirty_rect(), (AtlasRect{0, 0, 512, 1024}));
  EXPECT_TRUE(capture.contains("[text] glyph atlas grew to 512x1024 (" + std::to_string(before) + " glyphs re-packed)"));
  // Re-packing copied pixels: nothing was rasterised again, and every glyph still shows its own.
  EXPECT_EQ(f.fonts->rasterise_calls, before + 1);
  for (char32_t c = 0x100; c < next; ++c) expect_pixels(f.cache, c, 0, *f.cache.find({c, 0, 30, 0}));
}

// Fills the atlas with px x px glyphs of new characters for as long as a packer of the same size says
// one more fits; the characters used.
std::vector<char32_t> fill_exactly(GlyphCache& cache, AtlasPacker& probe, uint16_t px, char32_t& next) {
  std::vector<char32_t> used;
  while (probe.allocate(px, px)) {
    used.push_back(next);
    (void)cache.glyph(0, next++, px, 0);
  }
  EXPECT_EQ(cache.atlas_version(), 0u) << "the fill must not re-pack";
  return used;
}

TEST(GlyphCache, EvictsSizesUnusedForMoreThan180FramesBeforeGrowing) {
  log::set_filter(log::Filter::parse("info,quarlo_text=debug"));
  struct Case {
    std::string name;
    int idle_frames;
    bool want_evicted;
  } cases[] = {{"181 frames idle", 181, true}, {"180 frames idle", 180, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture capture;
    FakeCache f(64, 64, 128);
    AtlasPacker probe(64, 64, 64);
    ASSERT_TRUE(probe.allocate(8, 8));
    GlyphEntry kept = f.cache.glyph(0, 'k', 8, 0);  // a size used every frame
    char32_t next = 0x100;
    std::vector<char32_t> old = fill_exactly(f.cache, probe, 10, next);
    for (int i = 0; i < c.idle_frames; ++i) {
      f.cache.begin_frame();
      kept = f.cache.glyph(0, 'k', 8, 0);
    }
    (void)f.cache.dirty_rect();
    GlyphEntry fresh = f.cache.glyph(0, 'n', 12, 0);

    EXPECT_GT(fresh.width, 0u);
    EXPECT_EQ(f.cache.atlas_version(), 1u);
    EXPECT_EQ(f.cache.dirty_rect(), (AtlasRect{0, 0, 64, c.want_evicted ? 64u : 128u}));
    EXPECT_EQ(f.cache.atlas_size(), (AtlasSize{64, c.want_evicted ? 64u : 128u}));
    std::string evicted = "[text] glyph atlas evicted 1 sizes (" + std::to_string(old.size()) +
                          " glyphs) unused for 180 frames";
    EXPECT_EQ(capture.contains(evicted), c.want_evicted);
    EXPECT_EQ(capture.contains("[text] glyph atlas grew to 64x128"), !c.want_evicted);
    EXPECT_EQ(f.cache.find({old.front(), 0, 10, 0}) == nullptr, c.want_evicted);
    expect_pixels(f.cache, 'k', 0, *f.cache.find({'k', 0, 8, 0}));
    expect_pixels(f.cache, 'n', 0, fresh);
    if (!c.want_evicted)
      for (char32_t o : old) expect_pixels(f.cache, o, 0, *f.cache.find({o, 0, 10, 0}));
  }
  log::set_filter(log::Filter::parse("info"));
}

TEST(GlyphCache, FullAtlasDrawsNothingAndSaysSoOnce) {
  log::ScopedCapture capture;
  FakeCache f(64, 64, 64);
  AtlasPacker probe(64, 64, 64);
  char32_t next = 0x100;
  (void)fill_exactly(f.cache, probe, 10, next);
  uint64_t revision = f.cache.revision();
  const std::string full = "[text] glyph atlas full at (64, 64); new glyphs draw nothing";
  for (int i = 0; i < 3; ++i) {
    GlyphEntry e = f.cache.glyph(0, next++, 10, 0);
    EXPECT_EQ(e.width * e.height, 0u);
    EXPECT_EQ(e.advance, f.cache.advance(0, 10, 'x')) << "the pen still moves";
  }
  uint64_t calls = f.fonts->rasterise_calls;
  EXPECT_EQ(f.cache.glyph(0, next - 1, 10, 0).width, 0u);  // a failed glyph stays failed
  EXPECT_EQ(f.fonts->rasterise_calls, calls);
  EXPECT_EQ(f.cache.revision(), revision);
  size_t lines = 0;
  for (const std::string& m : capture.messages()) lines += m == full;
  EXPECT_EQ(lines, 1u);
  for (const std::string& l : capture.lines()) EXPECT_NE(l.find("quarlo_text::glyph_cache"), std::string::npos) << l;
}

TEST(GlyphCache, RefusedGlyphDrawsNothingAndIsLoggedOnce) {
  log::ScopedCapture capture;
  FakeCache f(64, 64, 64);
  f.fonts->refused = {'r', 's'};
  GlyphEntry r = f.cache.glyph(0, 'r', 10, 0);
  GlyphEntry s = f.cache.glyph(0, 's', 10, 0);
  EXPECT_EQ(r.width * r.height + s.width * s.height, 0u);
  EXPECT_GT(r.advance, 0.0f);
  EXPECT_EQ(f.cache.revision(), 0u);
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0], "[text] glyph U+0072 of font 0 at 10 px could not be rasterised; it draws nothing");
}

}  // namespace
}  // namespace quarlo::text
