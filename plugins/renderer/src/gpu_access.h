// gpu_access.h: the GPU context of one hook (device and surface format, from the surface slot) and
// the 2D batcher's GPU state that texture records bind.
#pragma once

#include <optional>

#include "quarlo/renderer/mips.h"
#include "quarlo/gpu/device.h"
#include "quarlo/render/surface_slot.h"

namespace quarlo::renderer {

struct GpuContext {
  gpu::Device* device = nullptr;
  gpu::TextureFormat surface_format = gpu::TextureFormat::Rgba8Unorm;
};

// None without a surface, or when its context has no device (a windowless run).
std::optional<GpuContext> gpu_context(const render::SurfaceSlot* slot);

// The 2D batcher's GPU state, made on first need. Holds the three 2D samplers texture records bind.
// Seam: the 2D drawing fills in the rest (sprite pipelines, the 2D bind group layout, the screen
// uniform, the white texture, the sprite buffers, the UI renderers, the 3D materials and the world
// renderer slot).
struct Batcher {
  gpu::SamplerRef nearest;    // "quarlo.samp.nearest"
  gpu::SamplerRef linear;     // "quarlo.samp.linear"
  gpu::SamplerRef trilinear;  // "quarlo.samp.trilinear"

  static Batcher make(gpu::Device& device);
  const gpu::SamplerRef& sampler(SamplerKind kind) const;
};

}  // namespace quarlo::renderer
