// color_space.cpp: the sRGB decoding curve, for colours the game gives that light or shading adds up.
#include "quarlo/render/color_space.h"

#include <cmath>

namespace quarlo::render {

float srgb_to_linear(float c) {
  c = c > 0 ? (c < 1 ? c : 1) : 0;  // also NaN to 0
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace quarlo::render
