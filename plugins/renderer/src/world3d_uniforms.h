// world3d_uniforms.h: what every lit draw of the world pass shares: the Frame uniform, the frame's
// lights, the sun shadow map with its comparison sampler (bind group 0), and the per-draw DrawLights
// records appended during preparation, uploaded once and bound by dynamic offset (bind group 2).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarlo/gpu/device.h"
#include "quarlo/render/aabb.h"
#include "quarlo/render/light_pick.h"
#include "quarlo/render/world3d.h"
#include "world3d_records.h"

namespace quarlo::renderer {

class FrameUniforms {
 public:
  static FrameUniforms make(gpu::Device& device, uint32_t shadow_map_size);

  // Fills and uploads the Frame uniform and the lights; empties the frame's draw records.
  void write(gpu::Device& device, const render::World3dFrame& frame, const std::optional<SunInfo>& sun, float aspect);
  // A record lit by the frame lights picked for `box`; its byte offset.
  uint32_t push_picked(std::span<const render::FrameLight> lights, const render::Aabb& box, const DrawInputs& in);
  // As push_picked, picking among the candidates (see render::pick_lights_among).
  uint32_t push_picked_among(const render::LightColumns& candidates, const render::Aabb& box, const DrawInputs& in);
  // A record lit by the set's lights, dropping indices at or above min(light_count, 256).
  uint32_t push_listed(const render::LightSet& set, uint32_t light_count, const DrawInputs& in);
  // Grows the records buffer by doubling when needed, then writes every record of the frame.
  void upload(gpu::Device& device);
  void bind_frame(gpu::RenderPassEncoder& pass) const { pass.set_bind_group(0, frame_group_); }
  void bind_draw(gpu::RenderPassEncoder& pass, uint32_t offset) const {
    pass.set_bind_group(2, draw_group_, {offset});
  }

  const gpu::BindGroupLayoutRef& frame_layout() const { return frame_layout_; }
  const gpu::BindGroupLayoutRef& draw_layout() const { return draw_layout_; }
  uint32_t capacity() const { return capacity_; }
  std::span<const uint8_t> records() const { return records_; }
  const gpu::TextureView& shadow_view() const { return shadow_view_; }

 private:
  void make_draw_buffer(gpu::Device& device);

  gpu::BufferRef frame_buffer_, lights_buffer_, draw_buffer_;
  gpu::TextureView shadow_view_;
  gpu::SamplerRef shadow_sampler_;
  gpu::BindGroupLayoutRef frame_layout_, draw_layout_;
  gpu::BindGroupRef frame_group_, draw_group_;
  std::vector<uint8_t> records_;
  std::vector<uint32_t> scratch_;
  uint32_t capacity_ = kInitialDrawLightsCapacity;
  uint32_t shadow_map_size_ = 1;
};

}  // namespace quarlo::renderer
