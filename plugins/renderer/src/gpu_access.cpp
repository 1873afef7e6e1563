// gpu_access.cpp: the hook's GPU context.
#include "gpu_access.h"

#include "quarlo/render/surface_state.h"

namespace quarlo::renderer {

std::optional<GpuContext> gpu_context(const render::SurfaceSlot* slot) {
  if (!slot || !slot->state || !slot->state->device) return std::nullopt;
  gpu::Device* device = slot->state->device->device();
  if (!device) return std::nullopt;
  return GpuContext{device, slot->state->config.format, slot->state->adapter, slot->state->device->features()};
}

}  // namespace quarlo::renderer
