// The painters on real float canvases, checked against the coverage each shape has analytically:
// exact rectangle areas, degenerate shapes, arcs against rings, lines against discs, the sphere's
// lighting, the premultiplied gradient, blits at the edges and the straight-alpha blend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "ns/image/canvas.h"

namespace quarlo::script {
namespace {

constexpr render::Rgba kWhite{1, 1, 1, 1};
constexpr Pixel kClear{0, 0, 0, 0};
constexpr float kPi = 3.14159265f;

ShapeStyle style(render::Rgba c = kWhite, float soft = 0, bool atop = false) { return {c, soft, atop}; }

TEST(Canvas, CrispRectanglesCoverTheExactPixelArea) {
  Canvas c(4, 4, kClear);
  paint_rect(c, 0.5f, 0.5f, 1, 1, style());
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_FLOAT_EQ(c.at(x, y)[3], x < 2 && y < 2 ? 0.25f : 0.0f);
    }
  }
  Canvas whole(4, 4, kClear);
  paint_rect(whole, 1, 1, 2, 2, style());
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(whole.at(x, y), (x >= 1 && x <= 2 && y >= 1 && y <= 2 ? kWhite : kClear));
  }
}

TEST(Canvas, DegenerateShapesPaintNothing) {
  const struct {
    const char* name;
    std::function<void(Canvas&)> paint;
  } cases[] = {
      {"circle radius 0", [](Canvas& c) { paint_circle(c, 4, 4, 0, style()); }},
      {"circle radius -1", [](Canvas& c) { paint_circle(c, 4, 4, -1, style()); }},
      {"ring width 0", [](Canvas& c) { paint_ring(c, 4, 4, 3, 0, style()); }},
      {"line width 0", [](Canvas& c) { paint_line(c, 0, 0, 8, 8, 0, style()); }},
      {"ellipse rx 0", [](Canvas& c) { paint_ellipse(c, 4, 4, 0, 3, 0, style()); }},
      {"arc a0 = a1", [](Canvas& c) { paint_arc(c, 4, 4, 3, 1, 1, 2, style()); }},
      {"rect w 0", [](Canvas& c) { paint_rect(c, 1, 1, 0, 4, style()); }},
      {"inverted soft rect", [](Canvas& c) { paint_rect(c, 6, 6, -4, -4, style(kWhite, 1)); }},
      {"NaN circle", [](Canvas& c) { paint_circle(c, std::nanf(""), 4, 3, style()); }},
      {"sphere radius 0", [](Canvas& c) { paint_sphere(c, 4, 4, 0, kWhite, SphereLighting{}, false); }},
      {"gradient radius 0", [](Canvas& c) { paint_gradient_radial(c, 4, 4, 0, kWhite, kWhite, false); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(8, 8, kClear);
    k.paint(c);
    for (const Pixel& p : c.pixels) ASSERT_EQ(p, kClear);
  }
}

TEST(Canvas, ArcsAreCutRings) {
  Canvas ring(24, 24, kClear), full(24, 24, kClear), more(24, 24, kClear);
  paint_ring(ring, 12, 12, 8, 3, style());
  paint_arc(full, 12, 12, 8, 0, 2 * kPi, 3, style());
  paint_arc(more, 12, 12, 8, -1, 9, 3, style());
  EXPECT_EQ(full.pixels, ring.pixels);
  EXPECT_EQ(more.pixels, ring.pixels);

  // 0..pi is the lower half (y grows downwards); away from its two ends it is the ring itself
  Canvas lower(24, 24, kClear);
  paint_arc(lower, 12, 12, 8, 0, kPi, 3, style());
  float painted = 0;
  for (uint32_t y = 0; y < 24; ++y) {
    for (uint32_t x = 0; x < 24; ++x) {
      if (y < 12) EXPECT_EQ(lower.at(x, y)[3], 0.0f) << x << "," << y;
      if (y >= 14) EXPECT_EQ(lower.at(x, y), ring.at(x, y)) << x << "," << y;
      painted += lower.at(x, y)[3];
    }
  }
  EXPECT_GT(painted, 0);
}

TEST(Canvas, AZeroLengthLineIsADisc) {
  Canvas line(12, 12, kClear), disc(12, 12, kClear);
  paint_line(line, 6, 5, 6, 5, 6, style());
  paint_circle(disc, 6, 5, 3, style());
  EXPECT_EQ(line.pixels, disc.pixels);
}

// Each shape against its exact geometry in double, over the whole canvas. Painters visit only the
// spans of each row that the shape can reach: a span cut short shows as a missing pixel, spans that
// overlap as a pixel blended twice. With an exact distance d the crisp coverage is d + 0.5 clamped;
// the ellipse's estimate only bounds it: painted inside, untouched half a pixel past the edge.
TEST(Canvas, ShapesReachEveryPixelTheyCoverOnce) {
  struct Case {
    const char* name;
    std::function<void(Canvas&)> paint;
    std::function<double(double, double)> distance;  // signed, positive inside, in pixels
    bool exact;
  } cases[] = {
      {"circle", [](Canvas& c) { paint_circle(c, 20.3f, 19.6f, 11.5f, style()); },
       [](double x, double y) { return 11.5 - std::hypot(x - 20.3, y - 19.6); }, true},
      {"ring", [](Canvas& c) { paint_ring(c, 20.3f, 19.6f, 12, 3.5f, style()); },
       [](double x, double y) { return 1.75 - std::abs(std::hypot(x - 20.3, y - 19.6) - 12); }, true},
      {"ring with a small hole", [](Canvas& c) { paint_ring(c, 20.2f, 20.1f, 2.2f, 0.5f, style()); },
       [](double x, double y) { return 0.25 - std::abs(std::hypot(x - 20.2, y - 20.1) - 2.2); }, true},
      {"full arc", [](Canvas& c) { paint_arc(c, 20.3f, 19.6f, 12, 0, 7, 3.5f, style()); },
       [](double x, double y) { return 1.75 - std::abs(std::hypot(x - 20.3, y - 19.6) - 12); }, true},
      {"line", [](Canvas& c) { paint_line(c, 3.2f, 30.5f, 36.7f, 8.1f, 4, style()); },
       [](double x, double y) {
         double dx = 36.7 - 3.2, dy = 8.1 - 30.5;
         double t = std::clamp(((x - 3.2) * dx + (y - 30.5) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
         return 2 - std::hypot(x - (3.2 + t * dx), y - (30.5 + t * dy));
       }, true},
      {"ellipse", [](Canvas& c) { paint_ellipse(c, 20.4f, 19.7f, 16, 5, 0.7f, style()); },
       [](double x, double y) {
         double dx = x - 20.4, dy = y - 19.7, s = std::sin(0.7), c = std::cos(0.7);
         return (1 - std::hypot((dx * c + dy * s) / 16, (-dx * s + dy * c) / 5)) * 5;  // radius ratio x ry
       }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(41, 41, kClear);
    k.paint(c);
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        double d = k.distance(x + 0.5, y + 0.5);
        float alpha = c.at(x, y)[3];
        if (k.exact) {
          EXPECT_NEAR(alpha, std::clamp(d + 0.5, 0.0, 1.0), 1e-4) << x << "," << y;
        } else {
          if (d > 0.01) EXPECT_GT(alpha, 0.5f) << x << "," << y;
          if (d <= -0.5) EXPECT_EQ(alpha, 0.0f) << x << "," << y;
        }
      }
    }
  }
}

// Image bytes are encoded several values at a time; every value must give unit_to_byte's byte:
// NaN and negatives 0, halves up, 1 and above 255, and a sweep across the range with an odd tail.
TEST(Canvas, BlockByteEncodingMatchesUnitToByte) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {nan, -inf, -1, -0.0f, 0, 1e-40f, 0.5f / 255, std::nextafter(0.5f / 255, 0.0f),
                               1.5f / 255, 0.5f, 254.5f / 255, std::nextafter(254.5f / 255, 0.0f),
                               std::nextafter(1.0f, 0.0f), 1, 2, inf};
  const std::vector<uint8_t> want_head = {0, 0, 0, 0, 0, 0, 1, 0, 2, 128, 255, 254, 255, 255, 255, 255};
  for (int i = 0; i <= 20001; ++i) values.push_back(-0.1f + 1.2f * float(i) / 20001);
  std::vector<uint8_t> bytes(values.size());
  units_to_bytes(values.data(), bytes.data(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(bytes[i], unit_to_byte(values[i])) << i << ": " << values[i];
    if (i < want_head.size()) EXPECT_EQ(bytes[i], want_head[i]) << i;
  }
}

TEST(Canvas, SoftEdgesFollowTheSmoothstep) {
  Canvas c(21, 21, kClear);
  paint_circle(c, 10.5f, 10.5f, 8, style(kWhite, 8));
  // the centre pixel is at distance 0; the pixel 4 columns right at distance 4
  EXPECT_FLOAT_EQ(c.at(10, 10)[3], 1.0f);
  EXPECT_NEAR(c.at(14, 10)[3], smoothstep(0.5f), 1e-6);
  EXPECT_EQ(c.at(18, 10)[3], 0.0f);  // on the edge
}

TEST(Canvas, BlendingIsStraightAlphaSourceOverOrAtop) {
  const struct {
    const char* name;
    Pixel under;
    Pixel colour;
    bool atop;
    Pixel want;
  } cases[] = {
      {"opaque replaces", {0, 0, 1, 1}, {1, 0, 0, 1}, false, {1, 0, 0, 1}},
      {"alpha 0 changes nothing", {0, 0, 1, 0.5f}, {1, 0, 0, 0}, false, {0, 0, 1, 0.5f}},
      {"half over opaque", {0, 0, 1, 1}, {1, 0, 0, 0.5f}, false, {0.5f, 0, 0.5f, 1}},
      {"half over clear keeps the colour", kClear, {1, 0.5f, 0, 0.5f}, false, {1, 0.5f, 0, 0.5f}},
      {"atop keeps alpha", {0, 0, 1, 0.5f}, {1, 0, 0, 1}, true, {1, 0, 0, 0.5f}},
      {"atop over clear stays clear", kClear, {1, 1, 1, 1}, true, {1, 1, 1, 0}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(1, 1, k.under);
    canvas_blend_pixel(c, 0, 0, k.colour, k.atop, 1);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.at(0, 0)[i], k.want[i], 1e-6) << i;
  }
  Canvas clear(16, 16, kClear);
  paint_circle(clear, 8, 8, 6, style(kWhite, 0, true));
  for (const Pixel& p : clear.pixels) ASSERT_EQ(p[3], 0.0f);
}

TEST(Canvas, SphereLighting) {
  const render::Rgba base{0.8f, 0.4f, 0.2f, 0.5f};
  SphereLighting flat;
  flat.ambient = 1;
  Canvas c(32, 32, kClear);
  paint_sphere(c, 16, 16, 12, base, flat, false);
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      float dist = std::hypot(x + 0.5f - 16, y + 0.5f - 16);
      float k = std::clamp(12 - dist + 0.5f, 0.0f, 1.0f);  // the crisp disc edge
      const Pixel& p = c.at(x, y);
      ASSERT_NEAR(p[3], 0.5f * k, 1e-5) << x << "," << y;
      if (k > 0) ASSERT_NEAR(p[0], 0.8f, 1e-5);
    }
  }
  // the default light comes from the top left, towards the viewer
  SphereLighting lit;
  float l[3] = {-0.45f, -0.6f, 0.66f}, len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  for (int i = 0; i < 3; ++i) lit.light[i] = l[i] / len;
  Canvas d(32, 32, kClear);
  paint_sphere(d, 16, 16, 12, {1, 1, 1, 1}, lit, false);
  EXPECT_GT(d.at(11, 10)[0], d.at(16, 16)[0]);
  EXPECT_GT(d.at(16, 16)[0], d.at(21, 22)[0]);
  EXPECT_NEAR(d.at(22, 23)[0], 0.3f, 1e-6);  // facing away: the ambient level
}

TEST(Canvas, RadialGradientToTransparentKeepsTheInnerColour) {
  Canvas c(32, 32, kClear);
  paint_gradient_radial(c, 16, 16, 14, {1, 0.25f, 0, 1}, {0, 0, 1, 0}, false);
  float last_alpha = 2;
  for (uint32_t x = 16; x < 30; ++x) {
    const Pixel& p = c.at(x, 16);
    SCOPED_TRACE(x);
    ASSERT_GT(p[3], 0);
    EXPECT_NEAR(p[0], 1, 1e-6);
    EXPECT_NEAR(p[1], 0.25f, 1e-6);
    EXPECT_NEAR(p[2], 0, 1e-6);
    EXPECT_LT(p[3], last_alpha);
    last_alpha = p[3];
  }
}

TEST(Canvas, BlitsCopyOnlyTheOverlap) {
  Canvas source(4, 4, kClear);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) source.at(x, y) = {x / 4.0f, y / 4.0f, 0, 1};
  }
  source.at(2, 0)[3] = 0;  // a transparent source pixel changes nothing
  const Pixel under{0, 0, 1, 1};
  Canvas c(4, 4, under);
  paint_blit(c, source, -2, 3);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      Pixel want = (y == 3 && x == 1) ? source.at(3, 0) : under;
      EXPECT_EQ(c.at(x, y), want) << x << "," << y;
    }
  }
  const int64_t far[][2] = {{std::numeric_limits<int64_t>::max(), 0},
                            {std::numeric_limits<int64_t>::min(), 0},
                            {0, std::numeric_limits<int64_t>::max() - 1}};
  for (const auto& at : far) {
    Canvas d(4, 4, under);
    paint_blit(d, source, at[0], at[1]);
    for (const Pixel& p : d.pixels) ASSERT_EQ(p, under);
  }
}

TEST(Canvas, SetAndFillStoreClampedColoursWithoutBlending) {
  Canvas c(2, 2, {0, 0, 1, 1});
  paint_set(c, 1, 0, {1, 0, 0, 0.5f});
  EXPECT_EQ(c.at(1, 0), (Pixel{1, 0, 0, 0.5f}));
  paint_fill(c, {2, -1, 0.5f, 3});
  for (const Pixel& p : c.pixels) EXPECT_EQ(p, (Pixel{1, 0, 0.5f, 1}));
}

}  // namespace
}  // namespace quarlo::script
