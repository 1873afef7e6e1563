// world3d_records.cpp: packing the lit shaders' records, little-endian f32 and u32 at their offsets.
#include "world3d_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quarlo/render/view3d.h"

namespace quarlo::renderer {
namespace {

// Turns camera, sun, light and draw values into bytes at the fixed offsets of the shaders' blocks.
// The packers start from zeroed bytes and write through Writer, which checks no bounds, so an
// offset here and the matching GLSL block must change together.
struct Writer {
  uint8_t* out;
  void f32(size_t at, float v) { std::memcpy(out + at, &v, 4); }
  void u32(size_t at, uint32_t v) { std::memcpy(out + at, &v, 4); }
  void vec4(size_t at, float x, float y, float z, float w) {
    f32(at, x);
    f32(at + 4, y);
    f32(at + 8, z);
    f32(at + 12, w);
  }
  void vec3w(size_t at, math::Vec3 v, float w) { vec4(at, v.x, v.y, v.z, w); }
  void mat4(size_t at, const math::Mat4& m) { std::memcpy(out + at, m.m.data(), 64); }
};

}  // namespace

std::array<uint8_t, kFrameBytes> pack_frame(const render::World3dFrame& frame, const std::optional<SunInfo>& sun,
                                            float aspect) {
  std::array<uint8_t, kFrameBytes> bytes{};
  Writer w{bytes.data()};
  // Negated so that NaN falls back to 1 along with zero and negative values.
  if (!(aspect > 0)) aspect = 1;
  render::Camera3D cam = frame.camera.value_or(render::Camera3D{});
  float t = std::tan(render::fov_or_default(cam) * 0.5f);
  w.mat4(0, render::view_projection(cam, aspect));
  w.vec4(64, cam.x, cam.y, cam.z, 0);
  w.vec3w(80, render::view_forward(cam), t);
  // The sky shader scales its screen position by these: a 90 degree fov gives t = 1, and at aspect
  // 1.5 the horizontal factor is 1.5.
  w.vec3w(96, render::view_right(cam), t * aspect);
  w.vec3w(112, render::view_up(cam), 0);
  w.vec4(128, kAmbientScale, kAmbientScale, kAmbientScale, 0);
  const render::Environment& env = frame.environment;
  w.vec3w(144, env.fog.color, std::max(env.fog.density, 0.0f));
  w.vec4(160, env.fog_mode == render::FogMode::Duru ? 1.0f : 0.0f, 0, 0, 0);
  w.mat4(176, sun ? sun->view_proj : math::Mat4{});
  // Without a sun these bytes stay zero, and sun_dir.w = 0 is what makes the shaders skip the sun.
  if (sun) {
    w.vec3w(240, sun->to_sun, 1);
    w.vec3w(256, sun->color, 0);
    // One texel in uv, then the lookup's offset along the normal: a 2048 map at 0.04 m per texel
    // gives 1/2048 and 0.06 m.
    w.vec4(272, 1.0f / static_cast<float>(std::max(sun->size, 1u)), 1.5f * sun->texel_m, 0, 0);
  }
  return bytes;
}

std::array<uint8_t, kLightBytes> pack_light(const render::FrameLight& l) {
  std::array<uint8_t, kLightBytes> bytes{};
  Writer w{bytes.data()};
  w.vec4(0, l.x, l.y, l.z, l.radius);
  w.vec3w(16, l.color * std::max(l.intensity, 0.0f), 0);
  // The -2 written without a cone lies below any cosine, so spot_factor returns 1 for that light.
  if (std::optional<render::SpotCone> spot = render::light_spot(l))
    w.vec3w(32, spot->axis, spot->cos_half_angle);
  else
    w.vec4(32, 0, 0, -1, -2);
  return bytes;
}

uint32_t append_draw_lights(std::vector<uint8_t>& records, std::span<const uint32_t> lights, const DrawInputs& in) {
  auto offset = static_cast<uint32_t>(records.size());
  records.resize(records.size() + kDrawLightsSlot, 0);
  // Taken after the resize, which may move the buffer.
  Writer w{records.data() + offset};
  size_t count = std::min<size_t>(lights.size(), render::max_draw_lights);
  w.u32(0, static_cast<uint32_t>(count));
  // Four indices share a uvec4: index 5 goes to byte 36, which the shader reads as idx[1][1].
  for (size_t i = 0; i < count; ++i) w.u32(16 + i * 4, lights[i]);
  w.vec4(80, in.emissive.x, in.emissive.y, in.emissive.z, in.emissive.w);
  w.mat4(96, in.model);
  w.vec4(160, in.light_factor, static_cast<float>(in.first_instance), in.view_model ? 1.0f : 0.0f, 0);
  w.vec4(176, in.base_color[0], in.base_color[1], in.base_color[2], in.base_color[3]);
  return offset;
}

}  // namespace quarlo::renderer
