// offscreen_slot.h: a surface slot filled from the GPU layer's offscreen back end, as the window's
// platform fills it, so the real renderer runs with no display (tests, benchmarks).
#pragma once

#include <cstdint>
#include <memory>

#include "quarlo/core/result.h"
#include "quarlo/render/surface_slot.h"
#include "quarlo/render/surface_state.h"

namespace quarlo::render {

// Owns the surface state; the slot points at it until the owner goes (the slot empties first).
struct OffscreenSlot {
  std::unique_ptr<SurfaceState> state;
  SurfaceSlot slot;
  OffscreenSlot() = default;
  OffscreenSlot(const OffscreenSlot&) = delete;
  OffscreenSlot& operator=(const OffscreenSlot&) = delete;
  ~OffscreenSlot();
};

// A fresh offscreen context, current on this thread, and a frame texture of width x height; fails
// in a build without OpenGL.
Result<std::unique_ptr<OffscreenSlot>> make_offscreen_slot(uint32_t width, uint32_t height);

}  // namespace quarlo::render
