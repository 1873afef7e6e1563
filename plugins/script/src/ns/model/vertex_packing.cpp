// vertex_packing.cpp: model vertex quantisation.
#include "ns/model/vertex_packing.h"

#include <algorithm>
#include <cmath>

namespace quarlo::script {

// For 0 <= v <= 255 the fraction v - trunc(v) is exact, so this rounds halves up as std::round would,
// without a library call per weight.
int32_t pack_unorm8(float w) {
  if (std::isnan(w)) return 0;
  const float v = std::clamp(w, 0.0f, 1.0f) * 255.0f;
  auto i = static_cast<int32_t>(v);  // 0..255 after the clamp
  if (v - static_cast<float>(i) >= 0.5f) ++i;
  return i;
}

int32_t clamp_byte(int32_t v) { return std::clamp(v, 0, 255); }

std::strong_ordering weight_slot_order(const std::array<int32_t, 4>& slots, int a, int b) {
  return slots[static_cast<size_t>(a)] <=> slots[static_cast<size_t>(b)];
}

float divide_by(float v, float divisor) { return v / divisor; }

math::Vec3 tangent_from_normal(math::Vec3 n) {
  const math::Vec3 h = std::abs(n.z) < 0.9f ? math::Vec3{0, 0, 1} : math::Vec3{1, 0, 0};
  const math::Vec3 t = math::cross(n, h);
  const float len = math::length(t);
  if (!(len > 0)) return {1, 0, 0};
  return {divide_by(t.x, len), divide_by(t.y, len), divide_by(t.z, len)};
}

std::array<uint8_t, 4> pack_skin_weights(const std::array<float, 4>& weights) {
  std::array<int32_t, 4> bytes{};
  int32_t sum = 0;
  for (size_t i = 0; i < 4; ++i) {
    bytes[i] = pack_unorm8(weights[i]);
    sum += bytes[i];
  }
  int largest = 0;
  for (int i = 1; i < 4; ++i)
    if (weight_slot_order(bytes, i, largest) >= 0) largest = i;
  bytes[static_cast<size_t>(largest)] += 255 - sum;
  std::array<uint8_t, 4> out{};
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(clamp_byte(bytes[i]));
  return out;
}

}  // namespace quarlo::script
