// offscreen_slot.cpp: the offscreen surface in the slot, with the same fields the windowed platform
// writes (backend code, plain RGBA8 format, a scale factor of 1).
#include "quarlo/render/offscreen_slot.h"

#include "quarlo/gpu/offscreen.h"

namespace quarlo::render {

OffscreenSlot::~OffscreenSlot() {
  slot = SurfaceSlot::empty();
  if (state) state->device->wait_idle();
  state.reset();
}

Result<std::unique_ptr<OffscreenSlot>> make_offscreen_slot(uint32_t width, uint32_t height) {
  Result<gpu::Offscreen> made = gpu::create_offscreen();
  if (!made) return err(made.error());
  gpu::SurfaceConfiguration config;
  config.width = width;
  config.height = height;
  config.format = gpu::TextureFormat::Rgba8Unorm;
  auto out = std::make_unique<OffscreenSlot>();
  out->state = std::make_unique<SurfaceState>(std::move(made->surface), made->context, config);
  out->state->adapter = made->adapter;
  SurfaceSlot& s = out->slot;
  s.viewport = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  s.state = out->state.get();
  s.width = width;
  s.height = height;
  s.configured = 1;
  s.scale_factor = 1.0f;
  s.backend = backend_code(made->adapter.backend);
  s.non_bgra_format = 1;
  return out;
}

}  // namespace quarlo::render
