// world3d_uniforms.cpp: the frame uniforms' GPU objects and their per-frame writes.
#include "world3d_uniforms.h"

#include <algorithm>

#include "batcher.h"
#include "quarlo/core/check.h"
#include "quarlo/render/light_pick.h"

namespace quarlo::renderer {

// Owns the GPU objects shared by lit draws and refills them each frame. write comes first, because
// it empties records_; the push methods then append records on the CPU, all using scratch_ for the
// chosen light indices, and return the offsets that bind_draw takes later. upload sends the
// records in one write and has to run before a draw binds them, since growth replaces both the
// draw buffer and its group. The frame buffers and their group are made once and keep their size.
FrameUniforms FrameUniforms::make(gpu::Device& device, uint32_t shadow_map_size) {
  FrameUniforms u;
  u.shadow_map_size_ = std::max(shadow_map_size, 1u);
  constexpr uint32_t uniform = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst;
  u.frame_buffer_ = device.create_buffer({"quarlo.world3d.frame", kFrameBytes, uniform});
  // Sized for the most lights a frame may use, so write never has to grow it and frame_group_
  // stays valid. The factor is widened to 64 bits before the multiplication.
  u.lights_buffer_ = device.create_buffer({"quarlo.world3d.lights", uint64_t{render::max_frame_lights} * kLightBytes,
                                           gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
  gpu::TextureDesc shadow;
  shadow.label = "quarlo.world3d.sun_shadow";
  shadow.width = shadow.height = u.shadow_map_size_;
  shadow.format = gpu::TextureFormat::Depth32Float;
  shadow.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding;
  Result<gpu::TextureRef> map = device.create_texture(shadow);
  QUARLO_CHECK(map.ok(), "the tiers' shadow map sizes are within every device's limit");
  u.shadow_view_ = (*map)->create_view({});
  gpu::SamplerDesc s;
  s.label = "quarlo.world3d.sun_shadow.samp";
  s.mag_filter = s.min_filter = gpu::FilterMode::Linear;
  // A sample passes when the reference depth is at or below the stored one: against a stored 0.5,
  // 0.4 passes and 0.6 fails. The linear filter blends such results between neighbouring texels.
  s.compare = gpu::CompareFunction::LessEqual;
  u.shadow_sampler_ = device.create_sampler(s);

  constexpr uint32_t both = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment;
  gpu::BindGroupLayoutEntry depth{2, gpu::ShaderStage::Fragment, gpu::BindingType::DepthTexture};
  depth.sampler_binding = 3;
  Result<gpu::BindGroupLayoutRef> frame_layout = device.create_bind_group_layout(
      {"quarlo.world3d.frame.bgl",
       {{0, both, gpu::BindingType::UniformBuffer},
        {1, both, gpu::BindingType::ReadOnlyStorageBuffer},
        depth,
        {3, gpu::ShaderStage::Fragment, gpu::BindingType::ComparisonSampler}}});
  QUARLO_CHECK(frame_layout.ok(), "the frame layout is well formed");
  u.frame_layout_ = *frame_layout;
  gpu::BindGroupLayoutEntry draw{0, both, gpu::BindingType::UniformBuffer};
  // One group then serves every record, with the offset chosen when it is bound.
  draw.has_dynamic_offset = true;
  Result<gpu::BindGroupLayoutRef> draw_layout = device.create_bind_group_layout({"quarlo.world3d.draw_lights.bgl", {draw}});
  QUARLO_CHECK(draw_layout.ok(), "the draw-lights layout is well formed");
  u.draw_layout_ = *draw_layout;

  gpu::BindGroupEntry e0, e1, e2, e3;
  e0.binding = 0;
  e0.buffer = u.frame_buffer_;
  e1.binding = 1;
  e1.buffer = u.lights_buffer_;
  e2.binding = 2;
  e2.view = u.shadow_view_;
  e3.binding = 3;
  e3.sampler = u.shadow_sampler_;
  Result<gpu::BindGroupRef> group = device.create_bind_group({"quarlo.world3d.frame.bg", u.frame_layout_, {e0, e1, e2, e3}});
  QUARLO_CHECK(group.ok(), "the frame group matches its layout");
  u.frame_group_ = *group;
  // Last, because the draw group is built from draw_layout_.
  u.make_draw_buffer(device);
  return u;
}

void FrameUniforms::make_draw_buffer(gpu::Device& device) {
  draw_buffer_ = device.create_buffer({"quarlo.world3d.draw_lights", uint64_t{capacity_} * kDrawLightsSlot,
                                       gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  gpu::BindGroupEntry e;
  e.binding = 0;
  e.buffer = draw_buffer_;
  // The binding spans one record, and the dynamic offset slides that window from slot to slot. A
  // window as large as the buffer would leave no room for an offset above 0.
  e.size = kDrawLightsBytes;
  Result<gpu::BindGroupRef> group = device.create_bind_group({"quarlo.world3d.draw_lights.bg", draw_layout_, {e}});
  QUARLO_CHECK(group.ok(), "the draw-lights group matches its layout");
  draw_group_ = *group;
}

void FrameUniforms::write(gpu::Device& device, const render::World3dFrame& frame, const std::optional<SunInfo>& sun,
                          float aspect) {
  std::array<uint8_t, kFrameBytes> bytes = pack_frame(frame, sun, aspect);
  device.write_buffer(*frame_buffer_, 0, bytes);
  // Lights past the limit are dropped, which keeps the write inside the fixed buffer. With no
  // lights the write is skipped and the buffer keeps its earlier bytes.
  size_t n = std::min<size_t>(frame.lights.size(), render::max_frame_lights);
  if (n > 0) {
    std::vector<uint8_t> lights;
    lights.reserve(n * kLightBytes);
    for (size_t i = 0; i < n; ++i) {
      std::array<uint8_t, kLightBytes> l = pack_light(frame.lights[i]);
      lights.insert(lights.end(), l.begin(), l.end());
    }
    device.write_buffer(*lights_buffer_, 0, lights);
  }
  // Offsets returned before this point no longer name a record. Clearing keeps the vector's
  // storage for the next frame.
  records_.clear();
}

uint32_t FrameUniforms::push_picked(std::span<const render::FrameLight> lights, const render::Aabb& box,
                                    const DrawInputs& in) {
  render::pick_lights(lights, box, scratch_);
  return append_draw_lights(records_, scratch_, in);
}

uint32_t FrameUniforms::push_picked_among(const render::LightColumns& candidates, const render::Aabb& box,
                                          const DrawInputs& in) {
  render::pick_lights_among(candidates, box, scratch_);
  return append_draw_lights(records_, scratch_, in);
}

uint32_t FrameUniforms::push_listed(const render::LightSet& set, uint32_t light_count, const DrawInputs& in) {
  // An index at or above the limit has no light uploaded for this frame: with 10 lights, index 12
  // is skipped, and with 300 the limit is max_frame_lights.
  uint32_t limit = std::min(light_count, render::max_frame_lights);
  scratch_.clear();
  for (uint16_t i : set.in_use())
    if (i < limit) scratch_.push_back(i);
  return append_draw_lights(records_, scratch_, in);
}

void FrameUniforms::upload(gpu::Device& device) {
  // The capacity is counted in slots of kDrawLightsSlot bytes, not in bytes.
  auto needed = std::max<uint32_t>(static_cast<uint32_t>(records_.size() / kDrawLightsSlot), 1);
  if (capacity_ < needed) {
    capacity_ = grown_quad_capacity(capacity_, needed);
    // The old contents need no copy, as the write below sends the whole frame's records. The group
    // must be rebuilt as well, because it refers to the buffer it was made with.
    make_draw_buffer(device);
  }
  if (!records_.empty()) device.write_buffer(*draw_buffer_, 0, records_);
}

}  // namespace quarlo::renderer
