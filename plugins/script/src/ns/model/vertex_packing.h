// vertex_packing.h: the numeric steps that pack an imported model's normals, tangents and joint
// weights into the renderer's vertex bytes; every float-to-integer step saturates.
#pragma once

#include <array>
#include <compare>
#include <cstdint>

#include "quarlo/math/vector_math.h"

namespace quarlo::script {

// Normals and tangents pack with the map mesh's snorm8 (sector::pack_snorm8).

// round(clamp(w, 0, 1) * 255), halves away from zero; NaN gives 0.
int32_t pack_unorm8(float w);
// Clamps to 0..255.
int32_t clamp_byte(int32_t v);
// Ascending order of the values in slots a and b (each 0..3).
std::strong_ordering weight_slot_order(const std::array<int32_t, 4>& slots, int a, int b);
// v divided by the divisor one use shares (a tangent's length).
float divide_by(float v, float divisor);

// A unit tangent across the normal: n x (0, 0, 1), or n x (1, 0, 0) when |n.z| >= 0.9; (1, 0, 0) when
// that has no length.
math::Vec3 tangent_from_normal(math::Vec3 n);
// Four weights as bytes that sum to 255: the shortfall of the rounded bytes goes to the largest (the
// last of equals).
std::array<uint8_t, 4> pack_skin_weights(const std::array<float, 4>& weights);

}  // namespace quarlo::script
