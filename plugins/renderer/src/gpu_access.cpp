// gpu_access.cpp: the hook's GPU context and the batcher's samplers.
#include "gpu_access.h"

#include "quarlo/render/surface_state.h"

namespace quarlo::renderer {

std::optional<GpuContext> gpu_context(const render::SurfaceSlot* slot) {
  if (!slot || !slot->state || !slot->state->device) return std::nullopt;
  gpu::Device* device = slot->state->device->device();
  if (!device) return std::nullopt;
  return GpuContext{device, slot->state->config.format};
}

Batcher Batcher::make(gpu::Device& device) {
  auto sampler = [&](const char* label, gpu::FilterMode filter, gpu::FilterMode mip) {
    gpu::SamplerDesc d;
    d.label = label;
    d.mag_filter = d.min_filter = filter;
    d.mipmap_filter = mip;
    return device.create_sampler(d);
  };
  Batcher b;
  b.nearest = sampler("quarlo.samp.nearest", gpu::FilterMode::Nearest, gpu::FilterMode::Nearest);
  b.linear = sampler("quarlo.samp.linear", gpu::FilterMode::Linear, gpu::FilterMode::Nearest);
  b.trilinear = sampler("quarlo.samp.trilinear", gpu::FilterMode::Linear, gpu::FilterMode::Linear);
  return b;
}

const gpu::SamplerRef& Batcher::sampler(SamplerKind kind) const {
  switch (kind) {
    case SamplerKind::Nearest: return nearest;
    case SamplerKind::Trilinear: return trilinear;
    case SamplerKind::Linear: break;
  }
  return linear;
}

}  // namespace quarlo::renderer
