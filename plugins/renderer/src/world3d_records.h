// world3d_records.h: the byte records the lit 3D shaders read: the 288-byte Frame uniform, the 48-byte
// Light of the lights buffer and the 192-byte DrawLights record in its 256-byte slot (all std140/std430
// layouts of the lighting prelude), packed on the CPU.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarlo/math/vector_math.h"
#include "quarlo/render/color.h"
#include "quarlo/render/world3d.h"

namespace quarlo::renderer {

inline constexpr uint32_t kFrameBytes = 288;
inline constexpr uint32_t kLightBytes = 48;
inline constexpr uint32_t kDrawLightsBytes = 192;  // used of each slot
inline constexpr uint32_t kDrawLightsSlot = 256;   // the dynamic-offset alignment
inline constexpr uint32_t kInitialDrawLightsCapacity = 64;
inline constexpr float kAmbientScale = 0.65f;      // the linear scale of the sector light

// What the sun shadow map gives the frame when the sun shines on something.
struct SunInfo {
  math::Mat4 view_proj;
  math::Vec3 to_sun;    // unit
  math::Vec3 color;     // colour times intensity
  float texel_m = 0;    // meters per shadow texel
  uint32_t size = 0;    // the map's side
};

// The inputs of one draw's record besides its light list.
struct DrawInputs {
  math::Vec4 emissive;
  math::Mat4 model;  // identity for map meshes
  float light_factor = 1;
  render::Rgba base_color = {1, 1, 1, 1};
  uint32_t first_instance = 0;
  uint8_t view_model = 0;
};

// The Frame uniform for the frame's camera (a default one when it has none) at the render aspect
// (not above 0 reads as 1).
std::array<uint8_t, kFrameBytes> pack_frame(const render::World3dFrame& frame, const std::optional<SunInfo>& sun,
                                            float aspect);
// A light's record: position and radius, colour times max(intensity, 0), the spot's axis and cosine or
// (0, 0, -1, -2) for a point light.
std::array<uint8_t, kLightBytes> pack_light(const render::FrameLight& light);
// Appends one record (at most 16 indices used) padded to its slot; returns its byte offset.
uint32_t append_draw_lights(std::vector<uint8_t>& records, std::span<const uint32_t> lights, const DrawInputs& in);

}  // namespace quarlo::renderer
