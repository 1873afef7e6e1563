// gpu_access.h: the GPU context of one hook: the device, the surface format, the adapter and the device
// features, from the surface slot.
#pragma once

#include <optional>

#include "quarlo/gpu/device.h"
#include "quarlo/render/surface_slot.h"

namespace quarlo::renderer {

struct GpuContext {
  gpu::Device* device = nullptr;
  gpu::TextureFormat surface_format = gpu::TextureFormat::Rgba8Unorm;
  std::optional<gpu::AdapterInfo> adapter;  // none without adapter information
  gpu::Features features = 0;              // the context's device features
};

// None without a surface, or when its context has no device (a windowless run).
std::optional<GpuContext> gpu_context(const render::SurfaceSlot* slot);

}  // namespace quarlo::renderer
