// Resampling a recorded frame to the recording's size: identity, solid colours kept at every ratio, and
// a picture whose top-left quarter is white keeps that quarter where it was, shrunk or stretched, with
// its overall brightness; a frame of another aspect is fitted inside with bars, a square staying square.
#include "frame_scale.h"

#include <gtest/gtest.h>

#include <numeric>
#include <tuple>

namespace quarlo::renderer {
namespace {

std::vector<uint8_t> picture(uint32_t w, uint32_t h, auto colour_at) {
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      std::array<uint8_t, 3> c = colour_at(x, y);
      px.insert(px.end(), {c[0], c[1], c[2], 255});
    }
  return px;
}

TEST(ScaleRgba, TheSameSizeIsTheSamePicture) {
  std::vector<uint8_t> src = picture(7, 5, [](uint32_t x, uint32_t y) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 50), static_cast<uint8_t>(x ^ y)};
  });
  EXPECT_EQ(scale_rgba(src, 7, 5, 7, 5), src);
}

TEST(ScaleRgba, ASolidColourStaysAtEveryRatio) {
  struct Case {
    uint32_t sw, sh, dw, dh;
  } cases[] = {{1024, 768, 64, 48}, {64, 48, 1024, 768}, {5, 3, 7, 11}, {1, 1, 9, 4}, {9, 4, 1, 1}, {321, 241, 64, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh);
    std::vector<uint8_t> src = picture(c.sw, c.sh, [](uint32_t, uint32_t) { return std::array<uint8_t, 3>{200, 13, 77}; });
    std::vector<uint8_t> out = scale_rgba(src, c.sw, c.sh, c.dw, c.dh);
    ASSERT_EQ(out.size(), size_t{c.dw} * c.dh * 4);
    for (size_t i = 0; i < out.size(); i += 4) {
      ASSERT_EQ(out[i], 200) << i / 4;
      ASSERT_EQ(out[i + 1], 13);
      ASSERT_EQ(out[i + 2], 77);
      ASSERT_EQ(out[i + 3], 255);
    }
  }
}

TEST(ScaleRgba, AQuarterKeepsItsPlaceAndTheBrightnessItsMean) {
  struct Case {
    uint32_t sw, sh, dw, dh;
  } cases[] = {{1024, 768, 64, 48}, {64, 48, 1024, 768}, {64, 48, 20, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh);
    std::vector<uint8_t> src = picture(c.sw, c.sh, [&](uint32_t x, uint32_t y) {
      uint8_t v = x < c.sw / 2 && y < c.sh / 2 ? 255 : 0;
      return std::array<uint8_t, 3>{v, v, v};
    });
    std::vector<uint8_t> out = scale_rgba(src, c.sw, c.sh, c.dw, c.dh);
    auto at = [&](uint32_t x, uint32_t y) { return out[(size_t{y} * c.dw + x) * 4]; };
    EXPECT_EQ(at(c.dw / 8, c.dh / 8), 255) << "inside the white quarter, top left";
    EXPECT_EQ(at(c.dw * 7 / 8, c.dh / 8), 0) << "top right";
    EXPECT_EQ(at(c.dw / 8, c.dh * 7 / 8), 0) << "bottom left";
    EXPECT_EQ(at(c.dw * 7 / 8, c.dh * 7 / 8), 0) << "bottom right";
    double sum = 0;
    for (size_t i = 0; i < out.size(); i += 4) sum += out[i];
    EXPECT_NEAR(sum / (out.size() / 4), 255.0 / 4, 3) << "a quarter of the picture stays white";
  }
}

TEST(FitRgba, AnotherAspectKeepsItsShapeBetweenBars) {
  struct Case {
    uint32_t sw, sh, dw, dh;
    FitRect want;
  } cases[] = {
      {1280, 720, 320, 200, {0, 10, 320, 180}},    // wider: bars above and below
      {1024, 768, 160, 100, {13, 0, 133, 100}},    // narrower: bars left and right
      {1024, 768, 64, 48, {0, 0, 64, 48}},         // the same aspect fills the frame
      {3000, 10, 64, 48, {0, 23, 64, 1}},          // never thinner than a pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " into " << c.dw << "x" << c.dh);
    FitRect r = fit_rect(c.sw, c.sh, c.dw, c.dh);
    EXPECT_EQ(std::tie(r.x, r.y, r.width, r.height), std::tie(c.want.x, c.want.y, c.want.width, c.want.height));
  }
  // A 180 x 180 white square on grey in a 1280 x 720 frame, fitted into 320 x 200 with blue bars.
  std::vector<uint8_t> src = picture(1280, 720, [](uint32_t x, uint32_t y) {
    bool in = x >= 500 && x < 680 && y >= 272 && y < 452;
    return in ? std::array<uint8_t, 3>{255, 255, 255} : std::array<uint8_t, 3>{90, 90, 90};
  });
  std::vector<uint8_t> out = fit_rgba(src, 1280, 720, 320, 200, {0, 0, 200});
  ASSERT_EQ(out.size(), 320u * 200 * 4);
  auto at = [&](uint32_t x, uint32_t y) { return std::array<uint8_t, 3>{out[(y * 320 + x) * 4], out[(y * 320 + x) * 4 + 1], out[(y * 320 + x) * 4 + 2]}; };
  EXPECT_EQ(at(160, 5), (std::array<uint8_t, 3>{0, 0, 200})) << "the bar above";
  EXPECT_EQ(at(160, 195), (std::array<uint8_t, 3>{0, 0, 200})) << "the bar below";
  EXPECT_EQ(at(5, 100), (std::array<uint8_t, 3>{90, 90, 90})) << "the picture reaches the sides";
  uint32_t across = 0, down = 0;
  for (uint32_t x = 0; x < 320; ++x) across += at(x, 100)[0] > 172;
  for (uint32_t y = 0; y < 200; ++y) down += at(160, y)[0] > 172;
  EXPECT_EQ(across, 45u);
  EXPECT_EQ(down, 45u) << "square, not squeezed to " << across << " x 50";
}

}  // namespace
}  // namespace quarlo::renderer
