// channel_bytes.cpp: unorm8 and snorm8 conversions.
#include "channel_bytes.h"

#include <algorithm>
#include <cmath>

namespace quarlo::script {

uint8_t unorm8_from_f32(float x) {
  if (std::isnan(x)) return 0;
  float v = std::round(std::clamp(x, 0.0f, 1.0f) * 255.0f);  // std::round: halves away from zero
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

int8_t snorm8_from_f32(float x) {
  if (std::isnan(x)) return 0;
  float v = std::round(std::clamp(x, -1.0f, 1.0f) * 127.0f);
  return static_cast<int8_t>(std::clamp(v, -128.0f, 127.0f));
}

float snorm8_to_f32(int8_t b) { return static_cast<float>(b) / 127.0f; }

}  // namespace quarlo::script
