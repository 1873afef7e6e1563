// ui_rects.h: UI rectangles and UI shadows as GPU instances: one instance per command, drawn by two
// instanced pipelines whose fragment stages compute the rounded shape, border, gradient and blur.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quarlo/gpu/commands.h"
#include "quarlo/gpu/device.h"
#include "quarlo/render/render_frame.h"

namespace quarlo::renderer {

using Vec4 = std::array<float, 4>;

// 64 bytes, shader locations 0..3 in field order.
struct UiShadowInstance {
  Vec4 bounds{};        // x, y, width, height of the casting shape, window pixels
  Vec4 color{};         // straight RGBA; alpha is the peak opacity
  Vec4 corner_radii{};  // top-left, top-right, bottom-right, bottom-left, pixels
  Vec4 params{};        // x: blur sigma in pixels; y, z, w: 0

  static UiShadowInstance from_cmd(const render::UiShadowCmd& c, const render::FrameView& view);
};

// 144 bytes, shader locations 0..8 in field order.
struct UiQuadInstance {
  Vec4 bounds{};           // x, y, width, height, window pixels
  Vec4 background{};       // straight RGBA fill
  Vec4 border_color{};     // straight RGBA
  Vec4 corner_radii{};     // TL, TR, BR, BL, pixels
  Vec4 border_widths{};    // top, right, bottom, left, pixels
  Vec4 gradient{};         // kind (0 none, 1 linear, 2 radial), angle (radians), stop0, stop1
  Vec4 gradient_geom{};    // radial centre x, y and radii x, y, fractions of the rectangle
  Vec4 gradient_color0{};  // straight RGBA
  Vec4 gradient_color1{};  // straight RGBA

  static UiQuadInstance from_cmd(const render::UiQuadCmd& c, const render::FrameView& view);
};

static_assert(sizeof(UiShadowInstance) == 64 && sizeof(UiQuadInstance) == 144, "instance layouts are fixed");

// One instanced renderer: "quarlo.ui_shadow.*" or "quarlo.ui_quad.*". The bind group holds only the
// screen buffer, so a grown instance buffer needs no new bind group.
struct UiRenderer {
  gpu::RenderPipelineRef pipeline;
  gpu::BindGroupRef bind_group;
  gpu::BufferRef instances;
  uint32_t capacity = 0;  // instances; 64 at start for shadows, 256 for rectangles
  uint32_t stride = 0;    // bytes per instance
  const char* instance_label = "";

  // Grows the buffer by doubling to hold every instance, then writes them at its start; an empty list
  // does nothing.
  void upload(gpu::Device& device, std::span<const uint8_t> bytes, uint32_t count);
  // Instances first .. first + count as a 4-vertex strip each.
  void draw(gpu::RenderPassEncoder& pass, uint32_t first, uint32_t count) const;
};

UiRenderer make_ui_shadows(gpu::Device& device, gpu::TextureFormat format, const gpu::BufferRef& screen);
UiRenderer make_ui_quads(gpu::Device& device, gpu::TextureFormat format, const gpu::BufferRef& screen);

// The byte view of an instance list, for upload.
template <class Instance>
std::span<const uint8_t> instance_bytes(const std::vector<Instance>& list) {
  return {reinterpret_cast<const uint8_t*>(list.data()), list.size() * sizeof(Instance)};
}

}  // namespace quarlo::renderer
