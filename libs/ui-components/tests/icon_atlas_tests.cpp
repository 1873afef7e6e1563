// The script icon atlas: layout, untouched padding, the image's checksum, cells, size picking, coverage.
#include <gtest/gtest.h>

#include <spng.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "quarlo/ui_components/icons/atlas.h"

namespace quarlo::ui {
namespace {

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

void write_png(const IconAtlasImage& img, const std::string& path) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  ASSERT_NE(ctx, nullptr);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  spng_set_png_file(ctx, f);
  spng_ihdr ihdr{};
  ihdr.width = img.width;
  ihdr.height = img.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  EXPECT_EQ(spng_encode_image(ctx, img.pixels.data(), img.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  spng_ctx_free(ctx);
  std::fclose(f);
}

TEST(IconAtlas, ImageHasItsSizeUntouchedPaddingAndAFixedChecksum) {
  const auto [w, h] = icon_atlas_size();
  EXPECT_EQ(w, 1650u);
  EXPECT_EQ(h, 164u);
  const IconAtlasImage img = build_icon_atlas();
  ASSERT_EQ(img.width, w);
  ASSERT_EQ(img.height, h);
  ASSERT_EQ(img.pixels.size(), size_t(w) * h * 4);
  write_png(img, std::string(QUARLO_UI_COMPONENTS_TEST_OUT) + "/script_icon_atlas.png");

  std::vector<bool> in_cell(size_t(w) * h, false);
  for (uint32_t s : kIconAtlasSizes)
    for (uint32_t i = 0; i < kScriptIconCount; ++i) {
      const IconCell c = *script_icon_cell(static_cast<ScriptIcon>(i), s);
      for (uint32_t y = c.y; y < c.y + s; ++y)
        for (uint32_t x = c.x; x < c.x + s; ++x) in_cell[size_t(y) * w + x] = true;
    }
  size_t touched_padding = 0, not_white = 0, covered = 0;
  for (size_t t = 0; t < in_cell.size(); ++t) {
    const uint8_t* px = &img.pixels[t * 4];
    if (px[0] != 255 || px[1] != 255 || px[2] != 255) ++not_white;
    if (!in_cell[t] && px[3] != 0) ++touched_padding;
    if (px[3] != 0) ++covered;
  }
  EXPECT_EQ(not_white, 0u);
  EXPECT_EQ(touched_padding, 0u);
  EXPECT_GT(covered, 10000u);
  EXPECT_EQ(img.pixels[3], 0);
  EXPECT_EQ(fnv1a(img.pixels), 0xa4d21741731428beull) << std::hex << fnv1a(img.pixels);

  // Each texel's alpha is its sample's coverage, rounded.
  for (const auto& [icon, s, x, y] : {std::tuple{ScriptIcon::Dot, 24u, 12u, 12u},
                                      std::tuple{ScriptIcon::Star, 48u, 30u, 20u},
                                      std::tuple{ScriptIcon::Power, 16u, 3u, 9u}}) {
    const IconCell c = *script_icon_cell(icon, s);
    const float a = icon_coverage(icon, s, {x + 0.5f, y + 0.5f});
    EXPECT_EQ(img.pixels[((c.x + x) + size_t(c.y + y) * w) * 4 + 3], uint8_t(std::lround(a * 255)));
  }
}

TEST(IconAtlas, EveryIconCoversSomethingAtEverySizeAndNoneIsEmpty) {
  for (uint32_t i = 0; i <= kScriptIconCount; ++i) {
    for (uint32_t s : kIconAtlasSizes) {
      float sum = 0;
      for (uint32_t y = 0; y < s; ++y)
        for (uint32_t x = 0; x < s; ++x) sum += icon_coverage(static_cast<ScriptIcon>(i), s, {x + 0.5f, y + 0.5f});
      SCOPED_TRACE(testing::Message() << "icon " << i << " size " << s);
      if (i == kScriptIconCount) {
        EXPECT_EQ(sum, 0);
      } else {
        EXPECT_GT(sum, float(s));
      }
    }
  }
}

TEST(IconAtlas, CellsSitInTheirRowAndColumn) {
  const IconCell first = *script_icon_cell(ScriptIcon::ChevronUp, 12);
  EXPECT_EQ(first.x, 1u);
  EXPECT_EQ(first.y, 1u);
  EXPECT_EQ(first.size, 12u);
  EXPECT_EQ(first.uv_min, (Vec2{1.0f / 1650, 1.0f / 164}));
  EXPECT_EQ(first.uv_max, (Vec2{13.0f / 1650, 13.0f / 164}));
  const IconCell last = *script_icon_cell(ScriptIcon::Enter, 48);
  EXPECT_EQ(last.x, 1601u);
  EXPECT_EQ(last.y, 115u);
  EXPECT_EQ(last.uv_max, (Vec2{1649.0f / 1650, 163.0f / 164}));
  const IconCell mid = *script_icon_cell(ScriptIcon::Plus, 20);
  EXPECT_EQ(mid.x, 4u * 22 + 1);
  EXPECT_EQ(mid.y, 33u);
  EXPECT_FALSE(script_icon_cell(ScriptIcon::ChevronUp, 14));
  EXPECT_FALSE(script_icon_cell(ScriptIcon::None, 12));
  EXPECT_FALSE(script_icon_cell(static_cast<ScriptIcon>(200), 12));
}

TEST(IconAtlas, PickCellSizeTakesTheNearestWithinFifteenPercentElseTheNextLarger) {
  struct Case {
    float px;
    uint32_t cell;
    float drawn;
  };
  const Case cases[] = {{24, 24, 24}, {14, 12, 12}, {22, 20, 20}, {28, 24, 24},
                        {40, 48, 40}, {64, 48, 64}, {8, 12, 8},   {0, 12, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.px);
    const CellPick p = pick_cell_size(c.px);
    EXPECT_EQ(p.cell, c.cell);
    EXPECT_EQ(p.drawn, c.drawn);
  }
}

TEST(IconAtlas, StrokesAreTwoUnitsButNeverThinnerThanOneAndAHalfPixels) {
  // The minus stroke runs along y = 12 design units; coverage is 0.5 exactly half a stroke away.
  for (const auto& [size, half] : {std::pair{12u, 0.75f}, std::pair{24u, 1.0f}, std::pair{48u, 2.0f}}) {
    SCOPED_TRACE(size);
    const float c = 12.0f * float(size) / 24;
    EXPECT_NEAR(icon_coverage(ScriptIcon::Minus, size, {c, c + half}), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(icon_coverage(ScriptIcon::Minus, size, {c, c - half + 0.5f}), 1.0f);
    EXPECT_FLOAT_EQ(icon_coverage(ScriptIcon::Minus, size, {c, c + half + 0.5f}), 0.0f);
  }
}

TEST(IconAtlas, DotCentreRingsArcsAndPolygonEdges) {
  for (uint32_t s : kIconAtlasSizes) {
    SCOPED_TRACE(s);
    EXPECT_EQ(icon_coverage(ScriptIcon::Dot, s, {s / 2.0f, s / 2.0f}), 1.0f);
  }
  // Points on the radius: the full ring covers every angle; power's arc leaves 70 degrees open upward.
  const IconArc ring{{12, 12}, 7.5f, 0, 360};
  const IconArc power{{12, 13}, 8, -55, 235};
  auto on = [](const IconArc& a, float deg) {
    const float r = deg * 0.017453292f;
    return Vec2{a.centre.x + a.radius * std::cos(r), a.centre.y + a.radius * std::sin(r)};
  };
  for (float deg : {-90.0f, 0.0f, 45.0f, 180.0f, 300.0f}) EXPECT_NEAR(arc_distance(on(ring, deg), ring), 0, 1e-5f);
  EXPECT_NEAR(arc_distance(on(power, -40), power), 0, 1e-5f);
  EXPECT_NEAR(arc_distance(on(power, 200), power), 0, 1e-5f);
  EXPECT_GT(arc_distance(on(power, -90), power), 4.0f);  // straight up: the gap's middle
  EXPECT_GT(arc_distance(on(power, -60), power), 0.5f);
  EXPECT_EQ(icon_coverage(ScriptIcon::Power, 24, on(power, -70)), 0.0f);
  EXPECT_EQ(icon_coverage(ScriptIcon::Power, 24, on(power, -40)), 1.0f);

  // Either winding; a point exactly on an edge counts as inside.
  for (bool clockwise : {false, true}) {
    SCOPED_TRACE(clockwise);
    IconFill tri{IconFillKind::Polygon, 0, {}, {}, {{0, 0}, {10, 0}, {0, 10}}};
    if (clockwise) std::swap(tri.points[1], tri.points[2]);
    EXPECT_LT(fill_distance({2, 2}, tri), 0);
    EXPECT_GT(fill_distance({8, 8}, tri), 0);
    EXPECT_TRUE(std::signbit(fill_distance({5, 0}, tri)));
  }
  const IconFill box{IconFillKind::RoundedRect, 3, {}, Rect{{4, 4}, {20, 20}}, {}};
  EXPECT_FLOAT_EQ(fill_distance({12, 12}, box), -8);
  EXPECT_FLOAT_EQ(fill_distance({24, 12}, box), 4);
  EXPECT_NEAR(fill_distance({4, 4}, box), 3 * std::sqrt(2.0f) - 3, 1e-5f);
}

}  // namespace
}  // namespace quarlo::ui
