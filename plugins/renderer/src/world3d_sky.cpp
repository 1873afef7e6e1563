// world3d_sky.cpp: the sky pipeline: no vertex buffers, no culling, depth tested "always" and never
// written, so everything drawn after it passes against the cleared depth.
#include "world3d_sky.h"

#include "quarlo/core/check.h"
#include "quarlo/log/log.h"
#include "world3d_materials.h"
#include "world3d_shaders.h"
#include "world3d_uniforms.h"

namespace quarlo::renderer {

// Builds one pipeline and replays it as a single three-vertex draw whose positions come from the
// shader alone. The pipeline layout puts the frame uniforms in group 0 and the material in group
// 1, and the caller supplies that material's bind group for each draw. As the pipeline neither
// blends nor rejects by depth, it replaces the colour already in the target, so drawing it after
// other geometry would erase that geometry.
Sky Sky::make(gpu::Device& device, const FrameUniforms& uniforms, const Materials& materials, uint32_t samples) {
  Sky s;
  gpu::ShaderModuleRef module = device.create_shader_module({"quarlo.world3d.sky", with_prelude(sky_shader_text())});
  gpu::RenderPipelineDesc d;
  d.label = "quarlo.world3d.sky.pipe";
  d.layout = device.create_pipeline_layout({"quarlo.world3d.sky.pl", {uniforms.frame_layout(), materials.layout()}});
  d.vertex = {module, "vs", {}};
  d.fragment = gpu::FragmentState{module, "fs", {{gpu::TextureFormat::Rgba16Float, std::nullopt, 0xF}}};
  d.depth_stencil = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, false, gpu::CompareFunction::Always};
  d.multisample = {samples, false};
  Result<gpu::RenderPipelineRef> pipe = device.create_render_pipeline(d);
  if (!pipe) QLOG(Error, "quarlo_plugin_renderer", "[renderer] {}", pipe.error());
  QUARLO_CHECK(pipe.ok(), "the sky shader compiles and links");
  s.pipeline_ = *pipe;
  return s;
}

void Sky::draw(gpu::RenderPassEncoder& pass, const FrameUniforms& uniforms, const gpu::BindGroupRef& material) const {
  pass.set_pipeline(pipeline_);
  uniforms.bind_frame(pass);
  pass.set_bind_group(1, material);
  // Three vertices make the one triangle; no vertex or index buffer has to be bound.
  pass.draw(3);
}

}  // namespace quarlo::renderer
