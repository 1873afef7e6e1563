// channel_bytes.cpp: snorm8 conversions (unorm8 is inline in the header).
#include "channel_bytes.h"

#include <algorithm>
#include <cmath>

namespace quarlo::script {

int8_t snorm8_from_f32(float x) {
  if (std::isnan(x)) return 0;
  float v = std::round(std::clamp(x, -1.0f, 1.0f) * 127.0f);
  return static_cast<int8_t>(std::clamp(v, -128.0f, 127.0f));
}

float snorm8_to_f32(int8_t b) { return static_cast<float>(b) / 127.0f; }

}  // namespace quarlo::script
