// world3d_sky.h: the sky, drawn first in the world pass: a full-screen triangle at the far plane that
// shows a cylindrical sky texture, unlit and unfogged, wherever no surface is drawn later.
#pragma once

#include "quarlo/gpu/device.h"

namespace quarlo::renderer {

class FrameUniforms;
class Materials;

class Sky {
 public:
  static Sky make(gpu::Device& device, const FrameUniforms& uniforms, const Materials& materials, uint32_t samples);
  void draw(gpu::RenderPassEncoder& pass, const FrameUniforms& uniforms, const gpu::BindGroupRef& material) const;

 private:
  gpu::RenderPipelineRef pipeline_;
};

}  // namespace quarlo::renderer
