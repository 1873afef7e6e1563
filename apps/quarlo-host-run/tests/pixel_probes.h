// pixel_probes.h: named pixels a screenshot must hold, each channel within a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>

#include "quarlo/testing/png.h"

namespace quarlo::player::testing {

struct PixelProbe {
  const char* name;
  uint32_t x, y;
  std::array<uint8_t, 4> want;
};

inline void expect_pixels(const quarlo::testing::Png& png, std::span<const PixelProbe> probes, int tolerance) {
  for (const PixelProbe& p : probes) {
    SCOPED_TRACE(p.name);
    std::array<uint8_t, 4> got = png.at(p.x, p.y);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], p.want[i], tolerance) << "channel " << i;
  }
}

}  // namespace quarlo::player::testing
