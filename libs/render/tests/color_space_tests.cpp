// The sRGB decoding of emissive and light colours: both pieces of the curve, the clamp at its ends.
#include <gtest/gtest.h>

#include <cmath>

#include "quarlo/render/color_space.h"

namespace quarlo::render {
namespace {

TEST(SrgbToLinear, BothPiecesOfTheCurveAndTheClamp) {
  const struct {
    const char* name;
    float in;
    float want;
  } cases[] = {
      {"black", 0.0f, 0.0f},
      {"white", 1.0f, 1.0f},
      {"linear piece", 0.04f, 0.04f / 12.92f},
      {"mid grey", 0.5f, 0.21404114f},
      {"above 1 clamps", 3.0f, 1.0f},
      {"below 0 clamps", -1.0f, 0.0f},
      {"NaN is black", std::nanf(""), 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(srgb_to_linear(c.in), c.want, 1e-6f);
  }
}

}  // namespace
}  // namespace quarlo::render
