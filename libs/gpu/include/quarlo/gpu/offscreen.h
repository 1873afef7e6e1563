// offscreen.h: the offscreen back end of the GPU layer: an EGL surfaceless OpenGL 4.5 core context
// (Mesa's software rasteriser on a machine with no display) and a surface whose frame texture is
// never shown, for tests and benchmarks that run the real renderer.
#pragma once

#include <memory>

#include "quarlo/core/result.h"
#include "quarlo/gpu/surface.h"

namespace quarlo::gpu {

struct Offscreen {
  std::shared_ptr<Context> context;  // the device lives in it; current on the calling thread
  std::unique_ptr<Surface> surface;  // present only counts; acquire always succeeds
  AdapterInfo adapter;
};

// A fresh context made current on this thread; fails with the EGL step that failed.
Result<Offscreen> create_offscreen();

}  // namespace quarlo::gpu
