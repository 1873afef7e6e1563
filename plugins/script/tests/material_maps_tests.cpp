// The maps a material derives, on small fixtures whose answers follow from the definitions: authored
// normals in the engine's convention, Sobel normals that wrap, cavity in a crease, and the rme packing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "ns/material/material_maps.h"

namespace quarlo::script {
namespace {

using Texel = std::array<uint8_t, 4>;

Texel texel(const std::vector<uint8_t>& bytes, size_t i) { return {bytes[i * 4], bytes[i * 4 + 1], bytes[i * 4 + 2], bytes[i * 4 + 3]}; }

FloatMap map_of(uint32_t w, uint32_t h, float fill) { return {w, h, std::vector<float>(size_t{w} * h, fill)}; }

TEST(MaterialMaps, AuthoredNormalsTurnIntoTheEngineConvention) {
  const struct {
    const char* name;
    Texel in;
    Texel want;
  } cases[] = {
      {"flat crosses the middle of green", {128, 128, 255, 0}, {128, 127, 255, 255}},
      {"green fully down", {128, 0, 255, 255}, {128, 218, 218, 255}},
      {"z below the surface is clamped", {255, 128, 0, 255}, {255, 127, 128, 255}},
      {"all zero bytes", {0, 0, 0, 0}, {37, 218, 128, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out = convert_authored_normal_map(c.in);
    EXPECT_EQ(texel(out, 0), c.want);
  }
}

TEST(MaterialMaps, NormalsFromHeightsWrapAtTheEdges) {
  // no slope: straight up, whatever the strength
  for (float strength : {0.0f, 1.0f, 5.0f}) {
    FloatMap flat = map_of(4, 3, 0.6f);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(texel(normal_map_from_height(flat, strength), i), (Texel{128, 128, 255, 255}));
  }
  FloatMap ramp = map_of(8, 2, 0);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 8; ++x) ramp.values[x + y * 8] = x / 8.0f;
  }
  std::vector<uint8_t> n = normal_map_from_height(ramp, 1);
  EXPECT_EQ(texel(n, 3), texel(n, 4));  // inside: one slope, tilted towards -x
  EXPECT_LT(texel(n, 3)[0], 128);
  EXPECT_EQ(texel(n, 3)[1], 128);
  EXPECT_GT(texel(n, 0)[0], 128);  // beside the seam the wrap makes a steep opposite slope
  EXPECT_GT(texel(n, 7)[0], 128);
  EXPECT_EQ(texel(normal_map_from_height(map_of(8, 2, 0), 0), 0), (Texel{128, 128, 255, 255}));
  // one pixel wide: the left and right neighbours are the same column, so gx is 0
  FloatMap column = map_of(1, 4, 0);
  column.values = {0, 1, 0.25f, 0.5f};
  std::vector<uint8_t> c = normal_map_from_height(column, 40);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(c[i * 4], 128) << i;
  EXPECT_NE(c[1], 128);
}

TEST(MaterialMaps, CavityDarkensCreasesOnly) {
  FloatMap field = map_of(7, 7, 1);
  for (float v : cavity_map(field).values) EXPECT_FLOAT_EQ(v, 1);
  field.values[3 + 3 * 7] = 0;  // one dark texel on white
  FloatMap cavity = cavity_map(field);
  EXPECT_NEAR(cavity.values[3 + 3 * 7], 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(cavity.values[4 + 3 * 7], 1);
  EXPECT_FLOAT_EQ(cavity.values[3 + 2 * 7], 1);
  FloatMap blurred = box_blur_pass(box_blur_pass(field, 1, 0), 0, 1);
  EXPECT_NEAR(blurred.values[3 + 3 * 7], 0.96f, 1e-6);
  FloatMap row = box_blur_pass(field, 1, 0);  // along x only, wrapping: the row of the dark texel
  EXPECT_NEAR(row.values[0 + 3 * 7], 1, 1e-6);
  EXPECT_NEAR(row.values[1 + 3 * 7], 0.8f, 1e-6);
  EXPECT_NEAR(row.values[3 + 2 * 7], 1, 1e-6);
}

// The passes read inner texels straight and edge texels through wrapped indices; on every small size
// both must give what the wrapped definition gives, bit for bit.
TEST(MaterialMaps, InnerAndEdgeTexelsFollowTheWrappedDefinition) {
  uint32_t seed = 12345;
  for (uint32_t w = 1; w <= 13; ++w) {  // past 5 the inner texels also go four at a time
    for (uint32_t h = 1; h <= 6; ++h) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      FloatMap m = map_of(w, h, 0);
      for (float& v : m.values) seed = seed * 1664525u + 1013904223u, v = float(seed >> 8) / float(1 << 24);
      const int64_t wi = w, hi = h;
      auto at = [&](int64_t x, int64_t y) { return m.values[size_t(((y % hi) + hi) % hi * wi + ((x % wi) + wi) % wi)]; };
      FloatMap along_x = box_blur_pass(m, 1, 0), along_y = box_blur_pass(m, 0, 1);
      std::vector<uint8_t> normals = normal_map_from_height(m, 2);
      const float k = 2 * 3 * float(w) / 128;
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          float sx = 0, sy = 0;
          for (int t = -2; t <= 2; ++t) sx += at(x + t, y), sy += at(x, y + t);
          EXPECT_EQ(along_x.values[y * w + x], sx / 5);
          EXPECT_EQ(along_y.values[y * w + x], sy / 5);
          float gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x - 1, y) -
                     at(x - 1, y + 1);
          float gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x, y - 1) -
                     at(x + 1, y - 1);
          float nx = -k * gx * 0.125f, ny = -k * gy * 0.125f, len = std::sqrt(nx * nx + ny * ny + 1);
          EXPECT_EQ(texel(normals, y * w + x), (Texel{encode_normal_component(nx / len),
                                                      encode_normal_component(ny / len),
                                                      encode_normal_component(1 / len), 255}));
        }
      }
    }
  }
}

TEST(MaterialMaps, LuminanceAndEmissiveMask) {
  std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 255, 255, 255, 0};
  FloatMap lum = luminance_map(3, 1, rgba), mask = emissive_mask_map(3, 1, rgba);
  EXPECT_NEAR(lum.values[0], 0.299f, 1e-6);
  EXPECT_NEAR(lum.values[2], 1, 1e-6);
  EXPECT_NEAR(mask.values[1], 0.587f * 128 / 255, 1e-6);
  EXPECT_EQ(mask.values[2], 0);
}

TEST(MaterialMaps, RmePacking) {
  Rgba8Map constant = build_rme_map(0.7f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(constant.width, 1u);
  EXPECT_EQ(constant.height, 1u);
  EXPECT_EQ(texel(constant.bytes, 0), (Texel{179, 0, 0, 255}));
  EXPECT_EQ(texel(build_rme_map(-2.0f, 2.0f, 0.5f, 0.0f).bytes, 0), (Texel{0, 255, 128, 0}));

  // a 4 x 4 roughness map stretched over a 16 x 8 emissive map: 4 x 2 blocks
  FloatMap rough = map_of(4, 4, 0);
  for (uint32_t i = 0; i < 16; ++i) rough.values[i] = i / 15.0f;
  Rgba8Map rme = build_rme_map(rough, 0.0f, map_of(16, 8, 1), 1.0f);
  ASSERT_EQ(rme.width, 16u);
  ASSERT_EQ(rme.height, 8u);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      Texel t = texel(rme.bytes, x + y * 16);
      EXPECT_EQ(t[0], static_cast<uint8_t>((x / 4 + (y / 2) * 4) * 17)) << x << "," << y;
      EXPECT_EQ(t[2], 255);
    }
  }
}

}  // namespace
}  // namespace quarlo::script
