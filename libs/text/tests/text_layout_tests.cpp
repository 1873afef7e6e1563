#include "quarlo/text/text_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fake_rasteriser.h"

namespace quarlo::text {
namespace {

using testing::FakeFonts;
using testing::fake_font_bytes;
using testing::make_fake_rasteriser;

// Fake glyphs advance 0.6 px per px of size, stand 1 px right of the pen and px tall on the baseline;
// the ascent is 0.8 px per px.
struct FakeCache {
  std::shared_ptr<FakeFonts> fonts = std::make_shared<FakeFonts>();
  GlyphCache cache;
  explicit FakeCache(uint32_t side = 512, uint32_t largest = 4096)
      : cache(side, side, largest, make_fake_rasteriser(fonts)) {
    (void)cache.add_font(fake_font_bytes());
  }
};

TEST(TextLayout, MeasuresAdvancesOfDecodedCharacters) {
  FakeCache f;
  struct Case {
    std::string name;
    std::string text;
    float want;  // at px 10: 6 per character, nothing for a control character
  } cases[] = {{"empty", "", 0},
               {"two letters", "ab", 12},
               {"line feed takes no room", "a\nb", 12},
               {"one two-byte character", "\xc3\xa9", 6},
               {"a stray continuation byte is one replacement character", "\x80" "a", 12},
               {"a truncated sequence is one replacement character", "\xe2\x82", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(measure_text_width(f.cache, 0, 10, c.text), c.want);
  }
  EXPECT_FLOAT_EQ(f.cache.measure_run(0, {1, 10, true}, "ab"), 12);
  EXPECT_FLOAT_EQ(f.cache.measure_run(0, {0.5f, 10, false}, "ab"), 6);
  EXPECT_EQ(f.fonts->rasterise_calls, 0u) << "measuring rasterises nothing";
}

TEST(TextLayout, SnapsGlyphStartsToQuarterPixels) {
  FakeCache f;
  struct Case {
    std::string name;
    float start;
    bool snap;
    float want_x[2];
    uint8_t want_phase[2];
  } cases[] = {
      {"10.3 rounds to 41 quarters", 10.3f, true, {10, 16}, {1, 1}},  // second pen 16.3
      {"10.5 is two quarters", 10.5f, true, {10, 16}, {2, 2}},
      {"-0.3 floors to -1 with three quarters", -0.3f, true, {-1, 5}, {3, 3}},
      {"NaN starts at 0", NAN, true, {0, 0}, {0, 0}},
      {"unsnapped keeps the pen", 10.3f, false, {10.3f, 16.3f}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GlyphPosition> p = glyph_positions(f.cache, 0, 10, "ab", c.start, c.snap);
    ASSERT_EQ(p.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_FLOAT_EQ(p[i].x, c.want_x[i]);
      EXPECT_EQ(p[i].key.phase, c.want_phase[i]);
      EXPECT_EQ(p[i].key, (GlyphKey{char32_t("ab"[i]), 0, 10, c.want_phase[i]}));
    }
  }
  // Far off screen the quarter count saturates instead of overflowing.
  std::vector<GlyphPosition> far = glyph_positions(f.cache, 0, 10, "a", 1e30f, true);
  EXPECT_LE(far[0].key.phase, 3);
  EXPECT_GT(far[0].x, 1e18f);
}

TEST(TextLayout, LayoutReportsAtlasChangesOnce) {
  FakeCache f;
  RasterSize rs{1, 10, true};
  EXPECT_TRUE(f.cache.layout(0, rs, "ab", 10.3f, 0, true));
  EXPECT_FALSE(f.cache.layout(0, rs, "ab", 10.3f, 0, true));
  EXPECT_TRUE(f.cache.layout(0, rs, "abc", 10.3f, 0, true));
  EXPECT_FALSE(f.cache.layout(0, rs, " \n", 0, 0, true)) << "empty glyphs change no atlas pixels";
}

TEST(TextLayout, QuadsOfExactAndLadderRuns) {
  struct Case {
    std::string name;
    RasterSize rs;
    float origin_x, origin_y;
    bool snap;
    TextQuad want_first;  // uvs filled in from the cached entry
  } cases[] = {
      // px 10: ascent 8, glyph 10 x 10 at left 1, top -10. Baseline round(20.4 + 8) = 28.
      {"exact and snapped: whole pixels", {1, 10, true}, 10.3f, 20.4f, true, {11, 18, 10, 10}},
      {"exact, unsnapped", {1, 10, true}, 10.3f, 20.4f, false, {11.3f, 18.4f, 10, 10}},
      // Ladder: laid out at px 10 from (100, 50) (glyph at 101, 48), then scaled by 0.9 about the origin.
      {"quantised: scaled about the origin, never snapped", {0.9f, 10, false}, 100, 50, true,
       {100.9f, 48.2f, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCache f;
    (void)f.cache.layout(0, c.rs, "ab", c.origin_x, c.origin_y, c.snap);
    std::vector<TextQuad> quads;
    f.cache.layout_run(0, c.rs, "ab", c.origin_x, c.origin_y, c.snap, quads);
    ASSERT_EQ(quads.size(), 2u);
    const TextQuad& q = quads[0];
    EXPECT_FLOAT_EQ(q.x, c.want_first.x);
    EXPECT_FLOAT_EQ(q.y, c.want_first.y);
    EXPECT_FLOAT_EQ(q.width, c.want_first.width);
    EXPECT_FLOAT_EQ(q.height, c.want_first.height);
    const GlyphEntry* e = f.cache.find(glyph_positions(f.cache, 0, 10, "a", c.origin_x, c.snap && c.rs.exact)[0].key);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(q.u0, e->x / 512.0f);
    EXPECT_FLOAT_EQ(q.v0, e->y / 512.0f);
    EXPECT_FLOAT_EQ(q.u1, (e->x + 10) / 512.0f);
    EXPECT_FLOAT_EQ(q.v1, (e->y + 10) / 512.0f);
    EXPECT_FLOAT_EQ(quads[1].x - quads[0].x, 6 * c.rs.draw_scale);  // one unscaled advance apart
  }
}

TEST(TextLayout, GlyphsWithoutRoomLeaveNoQuadsWhileTheOthersDraw) {
  FakeCache f(32, 32);
  f.fonts->size = [](uint32_t id, float px) {
    uint32_t side = id == 'W' ? 40 : uint32_t(px);  // W never fits a 32-pixel atlas
    return std::pair{side, side};
  };
  RasterSize rs{1, 10, true};
  (void)f.cache.layout(0, rs, "aW b", 0, 0, false);
  std::vector<TextQuad> quads;
  f.cache.layout_run(0, rs, "aW b", 0, 0, false, quads);
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_FLOAT_EQ(quads[0].x, 1);
  EXPECT_FLOAT_EQ(quads[1].x, 1 + 3 * 6);  // W and the space still move the pen
}

TEST(TextLayout, RunRebuiltAfterARepackKeepsItsQuadsInOrderWithNewUvs) {
  FakeCache f(64);
  RasterSize rs{1, 10, true};
  const std::string text = "quads";
  (void)f.cache.layout(0, rs, text, 5, 5, true);
  std::vector<TextQuad> before;
  f.cache.layout_run(0, rs, text, 5, 5, true, before);
  uint32_t version = f.cache.atlas_version();
  for (char32_t c = 0x100; f.cache.atlas_version() == version; ++c) (void)f.cache.glyph(0, c, 14, 0);
  EXPECT_FALSE(f.cache.layout(0, rs, text, 5, 5, true)) << "nothing new to place";
  std::vector<TextQuad> after;
  f.cache.layout_run(0, rs, text, 5, 5, true, after);
  ASSERT_EQ(after.size(), before.size());
  bool uvs_moved = false;
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ((std::array{after[i].x, after[i].y, after[i].width, after[i].height}),
              (std::array{before[i].x, before[i].y, before[i].width, before[i].height}));
    uvs_moved |= after[i].v1 != before[i].v1;
    // The new uvs name the glyph's own pixels in the grown atlas.
    AtlasSize size = f.cache.atlas_size();
    uint32_t x = uint32_t(std::lround(after[i].u0 * size.width)), y = uint32_t(std::lround(after[i].v0 * size.height));
    char32_t c = char32_t(text[i]);
    EXPECT_EQ(f.cache.copy_region(x, y, 10, 10), testing::fake_coverage(c, 0, 10, 10));
  }
  EXPECT_TRUE(uvs_moved);
}

}  // namespace
}  // namespace quarlo::text

namespace quarlo::text {
namespace {

TEST(TextLayout, ScaleGlyphQuadScalesAboutTheOriginAndKeepsUvs) {
  const TextQuad q{12, 24, 4, 6, 0.1f, 0.2f, 0.3f, 0.4f};
  struct Case {
    const char* name;
    RunScale run;
    TextQuad want;
  } cases[] = {
      {"unscaled passes unchanged", {2, 10, 20, true}, q},
      {"scaled about (10, 20)", {2, 10, 20, false}, {14, 28, 8, 12, 0.1f, 0.2f, 0.3f, 0.4f}},
      {"halved about the quad's own corner", {0.5f, 12, 24, false}, {12, 24, 2, 3, 0.1f, 0.2f, 0.3f, 0.4f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scale_glyph_quad(c.run, q), c.want);
  }
}

}  // namespace
}  // namespace quarlo::text
