// channel_bytes.h: the byte encodings of colour channels (unorm8) and normals (snorm8) that frame
// records and mesh vertices carry.
#pragma once

#include <cstdint>

namespace quarlo::script {

// Clamped to 0..1, times 255, rounded half away from zero; NaN 0.
uint8_t unorm8_from_f32(float x);
// Clamped to -1..1, times 127, rounded half away from zero; NaN 0; never below -127.
int8_t snorm8_from_f32(float x);
float snorm8_to_f32(int8_t b);  // b / 127, unclamped

}  // namespace quarlo::script
