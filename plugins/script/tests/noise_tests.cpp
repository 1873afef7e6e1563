// Value noise on real canvases: the hash, the lattice, tiling periods and the seam test, the threshold
// ramp, and the pixels noise must leave alone.
#include <gtest/gtest.h>

#include <cmath>

#include "ns/image/noise.h"

namespace quarlo::script {
namespace {

constexpr Pixel kGrey{0.5f, 0.5f, 0.5f, 1};

TEST(Noise, HashAndLattice) {
  EXPECT_EQ(noise_hash(0, 0, 0), 0.0f);
  float x = noise_hash(1, 0, 0), y = noise_hash(0, 1, 0), s = noise_hash(0, 0, 1);
  EXPECT_GT(x, 0);
  EXPECT_NE(x, y);
  EXPECT_NE(y, s);
  EXPECT_LT(noise_hash(0xffffffffu, 0xffffffffu, 0xffffffffu), 1.0f);
  // one octave at a lattice point is the hash there; a period wraps negative points too
  EXPECT_EQ(value_noise(7, std::nullopt, 3, 5), noise_hash(3, 5, 7));
  EXPECT_EQ(fbm_noise(7, 1, std::nullopt, 3, 5), noise_hash(3, 5, 7));
  EXPECT_EQ(noise_lattice_value(-1, 9, 7, std::pair<int64_t, int64_t>{4, 4}), noise_hash(3, 1, 7));
  EXPECT_EQ(value_noise(7, std::nullopt, 3.5f, 5), (noise_hash(3, 5, 7) + noise_hash(4, 5, 7)) / 2);
}

TEST(Noise, TiledNoiseHasAWholeNumberOfFeaturesAndTiles) {
  EXPECT_EQ(tile_periods(64, 64, 20, 20), (std::pair<int64_t, int64_t>{3, 3}));
  EXPECT_EQ(tile_periods(64, 64, 1000, 0.0001f), (std::pair<int64_t, int64_t>{1, 640000}));
  const struct {
    const char* name;
    NoiseParams params;
  } cases[] = {
      {"one octave", {std::nullopt, 20, 5, 1, {1, 0, 0, 1}, 1, 0, 1, true}},
      {"four octaves, warped, stretched", {std::nullopt, 12, -3, 1, {1, 0, 0, 1}, 4, 6, 2, true}},
      {"a threshold", {0.4f, 16, 9, 1, {1, 0, 0, 1}, 3, 0, 1, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(64, 64, kGrey);
    paint_noise(canvas, c.params);
    EXPECT_TRUE(tileable_check(canvas, 0.02f));
    NoiseParams untiled = c.params;
    untiled.tile = false;
    Canvas free(64, 64, kGrey);
    paint_noise(free, untiled);
    EXPECT_NE(free.pixels, canvas.pixels);
  }
}

TEST(Noise, ThresholdRampAndUntouchedPixels) {
  NoiseParams p{0.5f, 6, 11, 1, {1, 0, 0, 1}, 2, 0, 1, false};
  Canvas c(48, 48, kGrey);
  for (uint32_t x = 0; x < 48; ++x) c.at(x, 0) = {0.2f, 0.3f, 0.4f, 0};  // a transparent row
  Canvas before = c;
  paint_noise(c, p);
  int low = 0, high = 0;
  for (uint32_t y = 0; y < 48; ++y) {
    for (uint32_t x = 0; x < 48; ++x) {
      const Pixel& got = c.at(x, y);
      ASSERT_EQ(got[3], before.at(x, y)[3]);  // alpha never changes
      if (y == 0) {
        ASSERT_EQ(got, before.at(x, y));
        continue;
      }
      float n = fbm_noise(11, 2, std::nullopt, (x + 0.5f) / 6, (y + 0.5f) / 6);
      if (n <= 0.5f) {
        ++low;
        ASSERT_EQ(got, kGrey) << x << "," << y;
      }
      if (n >= 0.54f) {
        ++high;
        ASSERT_EQ(got, (Pixel{1, 0, 0, 1})) << x << "," << y;
      }
    }
  }
  EXPECT_GT(low, 0);
  EXPECT_GT(high, 0);
}

TEST(Noise, ExtremeSettingsPaintWithoutFault) {
  // a feature far below a pixel makes huge periods that every octave shifts further
  NoiseParams p{std::nullopt, 1e-30f, 1, 1, {1, 1, 1, 1}, 8, 0, 1, true};
  Canvas c(8, 8, kGrey);
  paint_noise(c, p);
  p.warp = std::nanf("");
  p.tile = false;
  paint_noise(c, p);
  for (const Pixel& px : c.pixels) EXPECT_EQ(px[3], 1.0f);
}

TEST(Seams, ComparedWithTheImagesOwnSteps) {
  Canvas ramp(64, 4, kGrey);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 64; ++x) ramp.at(x, y) = {x / 63.0f, x / 63.0f, x / 63.0f, 1};
  }
  EXPECT_FALSE(tileable_check(ramp, 0.02f));
  EXPECT_TRUE(tileable_check(Canvas(1, 1, kGrey), 0.02f));
  EXPECT_TRUE(tileable_check(Canvas(16, 16, kGrey), 0));
  Canvas stripe(16, 16, kGrey);
  stripe.at(15, 3) = {0.5f, 0.5f, 0.5f, 0.9f};  // steps the same inside as across the seam
  EXPECT_TRUE(tileable_check(stripe, 0));
  EXPECT_EQ(pixel_step({0, 0.25f, 1, 1}, {0, 1, 0.5f, 1}), 0.75f);
}

}  // namespace
}  // namespace quarlo::script
