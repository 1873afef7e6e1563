// gpu_access.h: the GPU context of one hook: the device and the surface format, from the surface slot.
#pragma once

#include <optional>

#include "quarlo/gpu/device.h"
#include "quarlo/render/surface_slot.h"

namespace quarlo::renderer {

struct GpuContext {
  gpu::Device* device = nullptr;
  gpu::TextureFormat surface_format = gpu::TextureFormat::Rgba8Unorm;
};

// None without a surface, or when its context has no device (a windowless run).
std::optional<GpuContext> gpu_context(const render::SurfaceSlot* slot);

}  // namespace quarlo::renderer
