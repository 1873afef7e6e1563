#include "quarlo/text/baked_font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fake_rasteriser.h"
#include "quarlo/text/embedded_fonts.h"

namespace quarlo::text {
namespace {

using testing::FakeFonts;
using testing::fake_font_bytes;
using testing::make_fake_rasteriser;

const std::vector<float> one_size = {10};

std::optional<BakedFont> bake_fake(std::shared_ptr<FakeFonts> fonts, std::span<const float> sizes, float scale = 1) {
  std::unique_ptr<FontRasteriser> r = make_fake_rasteriser(std::move(fonts));
  std::vector<uint8_t> bytes = fake_font_bytes();
  return BakedFont::bake(*r, bytes, bytes, sizes, scale);
}

TEST(BakedFont, GlyphIndexAndAtlasSizes) {
  struct IndexCase {
    char32_t c;
    size_t want;
  } index[] = {{0x41, 33}, {0x20, 0}, {0x7E, 94}, {0x7F, 31}, {0xE9, 31}, {0x1F, 31}};
  for (const IndexCase& c : index) {
    SCOPED_TRACE(uint32_t(c.c));
    EXPECT_EQ(BakedFont::glyph_index(c.c), c.want);
  }
  struct SizeCase {
    uint32_t attempt;
    float scale;
    AtlasSize want;
  } sizes[] = {{0, 1, {1024, 512}},  {1, 1, {1024, 1024}}, {2, 1, {2048, 1024}}, {0, 0.5f, {1024, 512}},
               {2, 2, {4096, 2048}}, {0, NAN, {1024, 512}}, {0, 1.3f, {1332, 668}}, {0, 1e30f, {4294967292u, 4294967292u}}};
  for (const SizeCase& c : sizes) {
    SCOPED_TRACE(std::to_string(c.attempt) + " at " + std::to_string(c.scale));
    EXPECT_EQ(bake_atlas_size(c.attempt, c.scale), c.want);
  }
}

TEST(BakedFont, CoverageBecomesWhiteWithThatAlpha) {
  EXPECT_EQ(coverage_to_rgba(std::vector<uint8_t>{0, 128}), (std::vector<uint8_t>{255, 255, 255, 0, 255, 255, 255, 128}));
  EXPECT_TRUE(coverage_to_rgba({}).empty());
}

TEST(BakedFont, TriesThreeAtlasSizes) {
  struct Case {
    std::string name;
    uint32_t side;  // every glyph side x side, but W is `wide` x 1 when given
    std::optional<AtlasSize> want;
    uint32_t wide = 0;
  } cases[] = {{"small glyphs fit the first", 20, AtlasSize{1024, 512}},
               {"taller image on the second attempt", 50, AtlasSize{1024, 1024}},
               {"wider image on the third", 100, AtlasSize{2048, 1024}},
               {"none after three", 200, std::nullopt},
               {"a glyph wider than every image", 10, std::nullopt, 2100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fonts = std::make_shared<FakeFonts>();
    fonts->size = [side = c.side, wide = c.wide](uint32_t id, float) {
      return id == 'W' && wide ? std::pair{wide, 1u} : std::pair{side, side};
    };
    std::optional<BakedFont> font = bake_fake(fonts, one_size);
    ASSERT_EQ(font.has_value(), c.want.has_value());
    if (!font) continue;
    EXPECT_EQ(font->size(), *c.want);
    EXPECT_EQ(font->pixels().size(), size_t(c.want->width) * c.want->height);
  }
}

TEST(BakedFont, PacksRowsTwoPixelsApartAndTheSpaceTakesNoRoom) {
  auto fonts = std::make_shared<FakeFonts>();
  std::vector<float> sizes = {10, 20};
  std::optional<BakedFont> font = bake_fake(fonts, sizes, 1.5f);
  ASSERT_TRUE(font);
  ASSERT_EQ(font->faces().size(), 4u);
  EXPECT_EQ(font->faces()[1].nominal_size, 20);
  EXPECT_FLOAT_EQ(font->faces()[1].ascent, 0.8f * 30);  // the face's ascent at 20 x 1.5
  const auto& g = font->faces()[0].glyphs;  // 15 x 15 glyphs
  EXPECT_EQ(g[0], (BakedGlyph{0, 0, 0, 0, 9}));  // the space: only its advance
  EXPECT_EQ(g[1], (BakedGlyph{1, -15, 16, 0, 9, 0, 0, 15, 15}));
  EXPECT_EQ(g[2].x0, 17);
  // The pixels of the atlas are the glyph's.
  AtlasSize size = font->size();
  EXPECT_EQ(font->pixels()[size_t(g[2].y0 + 3) * size.width + g[2].x0 + 4], testing::fake_pixel('"', 0, 4, 3));
  // Rows: the first glyph that passes the right edge starts a row two below the tallest of this one.
  size_t wrapped = 0;
  while (g[wrapped + 1].y0 == 0) ++wrapped;
  EXPECT_EQ(g[wrapped + 1].x0, 0);
  EXPECT_EQ(g[wrapped + 1].y0, 17);
  EXPECT_EQ(font->scale_for(1, 1.5f, 40), 40 / (1.5f * 20));
}

TEST(BakedFont, MeasuresAndLaysOutTheRealFaces) {
  std::vector<float> sizes = {12, 24, 48, 96};
  std::optional<BakedFont> font = BakedFont::bake(embedded_regular_font(), embedded_bold_font(), sizes, 1);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->faces().size(), 8u);
  EXPECT_EQ(font->measure(0, "", 1), 0.0f);
  EXPECT_EQ(font->measure(0, "\xc3\xa9\xc3\xa9", 1), font->measure(0, "??", 1));
  EXPECT_FLOAT_EQ(font->measure(5, "Hi", 2), 2 * font->measure(5, "Hi", 1));
  EXPECT_GT(font->measure(4, "Hi", 1), font->measure(0, "Hi", 1)) << "bold at 12 against regular at 12";
  for (const BakedFace& face : font->faces()) {
    EXPECT_GT(face.ascent, 0.0f);
    for (const BakedGlyph& g : face.glyphs) {
      EXPECT_LE(g.x1, font->size().width);
      EXPECT_LE(g.y1, font->size().height);
    }
  }
  const BakedFace& f = font->faces()[1];
  const BakedGlyph& h = f.glyphs[BakedFont::glyph_index('H')];
  std::vector<TextQuad> quads = font->layout(1, "H H", 10, 20, font->size(), 2);
  ASSERT_EQ(quads.size(), 2u);  // the space draws nothing
  EXPECT_FLOAT_EQ(quads[0].x, 10 + 2 * h.left);
  EXPECT_FLOAT_EQ(quads[0].y, 20 + 2 * f.ascent + 2 * h.top);
  EXPECT_FLOAT_EQ(quads[0].width, 2 * (h.right - h.left));
  EXPECT_FLOAT_EQ(quads[0].u0, float(h.x0) / float(font->size().width));
  EXPECT_FLOAT_EQ(quads[0].v1, float(h.y1) / float(font->size().height));
  EXPECT_FLOAT_EQ(quads[1].x - quads[0].x, 2 * (h.advance + f.glyphs[0].advance));
}

TEST(BakedFont, OneBadFaceBakesNothing) {
  std::vector<uint8_t> bad = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
  std::vector<float> sizes = {16};
  EXPECT_FALSE(BakedFont::bake(bad, embedded_bold_font(), sizes, 1));
  EXPECT_FALSE(BakedFont::bake(embedded_regular_font(), bad, sizes, 1));
  EXPECT_TRUE(BakedFont::bake(embedded_regular_font(), embedded_bold_font(), sizes, 1));
}

}  // namespace
}  // namespace quarlo::text
