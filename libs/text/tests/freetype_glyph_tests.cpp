// Glyphs of the embedded faces through FreeType. Expectations come from the rules or from the face
// itself (one glyph against another), never from numbers of one font file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "quarlo/log/log.h"
#include "quarlo/text/embedded_fonts.h"
#include "quarlo/text/glyph_cache.h"
#include "quarlo/text/text_layout.h"

namespace quarlo::text {
namespace {

constexpr char32_t not_in_any_face = 0x10FFFD;  // a private-use code point

struct RealCache {
  GlyphCache cache;
  RealCache() {
    EXPECT_EQ(cache.add_font(embedded_regular_font_bytes()), std::optional<uint16_t>(0));
    EXPECT_EQ(cache.add_font(embedded_bold_font_bytes()), std::optional<uint16_t>(1));
  }
  std::vector<uint8_t> pixels(const GlyphEntry& e) const { return cache.copy_region(e.x, e.y, e.width, e.height); }
};

// The coverage-weighted mean x of a glyph's pixel centres, relative to the pen.
double centre_x(const GlyphEntry& e, const std::vector<uint8_t>& pixels) {
  double sum = 0, weight = 0;
  for (uint32_t y = 0; y < e.height; ++y)
    for (uint32_t x = 0; x < e.width; ++x) {
      double c = pixels[size_t(y) * e.width + x];
      sum += c * (e.left + x + 0.5);
      weight += c;
    }
  return sum / weight;
}

TEST(FreeTypeGlyphs, EmbeddedFacesParse) {
  EXPECT_GT(embedded_regular_font().size(), 1000u);
  EXPECT_GT(embedded_bold_font().size(), 1000u);
  RealCache f;
  LineMetrics m = f.cache.line_metrics(0, 20);
  EXPECT_GT(m.ascent, 0.0f);
  EXPECT_LT(m.descent, 0.0f);
  // Both faces draw, and the bold one is heavier.
  GlyphEntry regular = f.cache.glyph(0, 'H', 40, 0), bold = f.cache.glyph(1, 'H', 40, 0);
  auto ink = [&](const GlyphEntry& e) {
    std::vector<uint8_t> p = f.pixels(e);
    return std::accumulate(p.begin(), p.end(), 0.0);
  };
  EXPECT_GT(ink(bold), ink(regular) * 1.2);
}

TEST(FreeTypeGlyphs, SpaceAndControlCharacters) {
  RealCache f;
  GlyphEntry space = f.cache.glyph(0, ' ', 24, 0);
  EXPECT_EQ(space.width * space.height, 0u);
  EXPECT_GT(space.advance, 0.0f);
  EXPECT_EQ(f.cache.revision(), 0u);
  GlyphEntry bell = f.cache.glyph(0, 0x07, 24, 0);
  EXPECT_EQ(bell, GlyphEntry{});
  EXPECT_EQ(f.cache.advance(0, 24, 0x07), 0.0f);
  EXPECT_EQ(f.cache.revision(), 0u);
  EXPECT_EQ(f.cache.dirty_rect(), std::nullopt);
}

TEST(FreeTypeGlyphs, MissingCharacterIsTheHollowBox) {
  struct Case {
    uint16_t px;
    uint32_t w, h;
    uint32_t stroke;
    int32_t left, top;
    float advance;
  } cases[] = {{32, 16, 22, 2, 3, -22, 22}, {1, 3, 4, 1, 0, -4, 3}, {100, 50, 70, 6, 8, -70, 66}};
  for (const Case& c : cases) {
    SCOPED_TRACE("px " + std::to_string(c.px));
    RealCache f;
    GlyphEntry e = f.cache.glyph(0, not_in_any_face, c.px, 0);
    EXPECT_EQ(e.width, c.w);
    EXPECT_EQ(e.height, c.h);
    EXPECT_EQ(e.left, c.left);
    EXPECT_EQ(e.top, c.top);
    EXPECT_FLOAT_EQ(e.advance, c.advance);
    EXPECT_FLOAT_EQ(f.cache.advance(0, c.px, not_in_any_face), c.advance);
    std::vector<uint8_t> p = f.pixels(e);
    for (uint32_t y = 0; y < e.height; ++y)
      for (uint32_t x = 0; x < e.width; ++x) {
        bool frame = x < c.stroke || y < c.stroke || x + c.stroke >= c.w || y + c.stroke >= c.h;
        ASSERT_EQ(p[y * e.width + x], frame ? 255 : 0) << x << "," << y;
      }
    EXPECT_EQ(missing_glyph_box(c.px).stroke, int32_t(c.stroke));
  }
}

TEST(FreeTypeGlyphs, PhasesShiftTheOutlineByQuarterPixels) {
  RealCache f;
  for (char32_t c : {U'l', U'o', U'H'}) {
    SCOPED_TRACE(std::string(1, char(c)));
    GlyphEntry p0 = f.cache.glyph(0, c, 48, 0), p2 = f.cache.glyph(0, c, 48, 2);
    EXPECT_NE(f.pixels(p0), f.pixels(p2));
    EXPECT_NEAR(centre_x(p2, f.pixels(p2)) - centre_x(p0, f.pixels(p0)), 0.5, 0.05);
    EXPECT_FLOAT_EQ(p0.advance, p2.advance);
  }
}

TEST(FreeTypeGlyphs, OneRasterisationPerKey) {
  RealCache f;
  GlyphEntry a = f.cache.glyph(0, 'a', 18, 1);
  uint64_t calls = f.cache.stats().rasterised;
  EXPECT_EQ(f.cache.glyph(0, 'a', 18, 1), a);
  EXPECT_EQ(f.cache.stats().rasterised, calls);
  (void)f.cache.glyph(0, 'a', 18, 3);
  EXPECT_EQ(f.cache.stats().rasterised, calls + 1);
}

TEST(FreeTypeGlyphs, SizesAreEmSizesWithUnroundedAdvances) {
  RealCache f;
  // Advances scale exactly with the em; rounded advances would not at 10 px.
  for (char32_t c : {U'a', U'i', U'W', U'1'}) {
    SCOPED_TRACE(std::string(1, char(c)));
    EXPECT_NEAR(f.cache.advance(0, 1000, c), 100 * f.cache.advance(0, 10, c), 1e-2);
    EXPECT_FLOAT_EQ(f.cache.glyph(0, c, 10, 0).advance, f.cache.advance(0, 10, c));
  }
  EXPECT_FLOAT_EQ(measure_text_width(f.cache, 0, 10, "AV"), f.cache.advance(0, 10, 'A') + f.cache.advance(0, 10, 'V'));
  LineMetrics m10 = f.cache.line_metrics(0, 10), m100 = f.cache.line_metrics(0, 100);
  EXPECT_NEAR(m100.ascent, 10 * m10.ascent, 1e-3);
  EXPECT_NEAR(m100.descent, 10 * m10.descent, 1e-3);
  // A capital of any Latin face spans between 0.6 and 0.8 of its em; applying the ascent-to-descent
  // factor on top of an em size would make it larger.
  GlyphEntry h = f.cache.glyph(0, 'H', 200, 0);
  EXPECT_GT(h.height, 0.6 * 200);
  EXPECT_LT(h.height, 0.8 * 200);
  EXPECT_LE(-h.top, std::ceil(m100.ascent * 2)) << "stands on the baseline below the ascent";
  // Stems are fully covered and edges anti-aliased.
  std::vector<uint8_t> p = f.pixels(h);
  EXPECT_EQ(*std::max_element(p.begin(), p.end()), 255);
  EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](uint8_t v) { return v > 0 && v < 255; }));
}

TEST(FreeTypeGlyphs, DamagedFontBytesNeverCrash) {
  std::vector<uint8_t> whole = embedded_regular_font_bytes();
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"the header only", {whole.begin(), whole.begin() + 12}},
      {"the first kilobyte", {whole.begin(), whole.begin() + 1024}},
      {"the first half", {whole.begin(), whole.begin() + whole.size() / 2}},
  };
  std::vector<uint8_t> scrambled = whole;
  for (size_t i = 200; i < scrambled.size(); i += 97) scrambled[i] ^= 0x5A;
  std::vector<uint8_t> zeroed = whole;
  std::fill(zeroed.begin() + zeroed.size() / 3, zeroed.end(), 0);
  log::ScopedCapture capture;
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({"scrambled", scrambled});
  all.push_back({"zeroed tail", zeroed});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    GlyphCache cache;
    std::optional<uint16_t> id = cache.add_font(c.bytes);
    if (c.bytes.size() < 1024) {
      EXPECT_EQ(id, std::nullopt);
    }
    if (!id) {
      EXPECT_EQ(cache.font_count(), 0u);
      EXPECT_EQ(cache.glyph(0, 'a', 16, 0), GlyphEntry{}) << "no font draws nothing";
      continue;
    }
    for (uint16_t px : {1, 16, 300})
      for (char32_t ch : {U'a', U'W', U'?', char32_t(0xE9), not_in_any_face}) {
        GlyphEntry e = cache.glyph(0, ch, px, 1);
        EXPECT_LE(uint64_t(e.x) + e.width, cache.atlas_size().width);
        EXPECT_LE(uint64_t(e.y) + e.height, cache.atlas_size().height);
      }
  }
}

}  // namespace
}  // namespace quarlo::text
