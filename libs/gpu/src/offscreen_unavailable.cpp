// offscreen_unavailable.cpp: the offscreen back end of a build without OpenGL: it never starts.
#include "quarlo/gpu/offscreen.h"

namespace quarlo::gpu {

Result<Offscreen> create_offscreen() {
  return err("the offscreen GPU back end needs OpenGL: this build was made without it (-DQUARLO_WINDOWED=ON)");
}

}  // namespace quarlo::gpu
