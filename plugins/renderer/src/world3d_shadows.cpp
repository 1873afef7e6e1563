// world3d_shadows.cpp: sun shadow preparation and the depth-only shadow pass. Casters are the frame's
// sunlit world draws without a model matrix (map meshes in world space) whose mesh is in the store;
// placed meshes, characters and sprites are lit by the sun but cast nothing.
#include "world3d_shadows.h"

#include <algorithm>
#include <cmath>

#include "mesh_store.h"
#include "quarlo/core/check.h"
#include "quarlo/log/log.h"
#include "quarlo/render/aabb.h"
#include "quarlo/render/shadow3d.h"
#include "world3d_uniforms.h"

namespace quarlo::renderer {
namespace {

// Fits a sun projection around the frame's shadow casters and renders their depth from it, only
// when the picture would change. prepare must run first in a frame: it sets or clears sun_, which
// supplies the frame uniforms and decides whether draw does anything. Both must be given the same
// frame. The depth map outlives the frame, and drawn_ remembers what it shows.
constexpr std::string_view kShadows = R"(
layout(std140, binding = 0) uniform Sun { mat4 view_proj; } sun;
#ifdef QUARLO_VERTEX
layout(location = 0) in vec3 position;
void vs() { gl_Position = sun.view_proj * vec4(position, 1.0); }
#endif
)";

// A draw with a model matrix is refused because the shadow shader applies the sun's matrix alone.
// Fitting, change key and drawing share this test and so agree on the casters.
bool caster(const render::WorldDraw& d) { return d.sunlit != 0 && !d.model; }

}  // namespace

SunShadows SunShadows::make(gpu::Device& device) {
  SunShadows s;
  gpu::ShaderModuleRef module = device.create_shader_module({"quarlo.world3d.shadows", std::string(kShadows)});
  Result<gpu::BindGroupLayoutRef> layout = device.create_bind_group_layout(
      {"quarlo.world3d.shadows.bgl", {{0, gpu::ShaderStage::Vertex, gpu::BindingType::UniformBuffer}}});
  QUARLO_CHECK(layout.ok(), "the shadow layout is well formed");
  s.sun_buffer_ = device.create_buffer(
      {"quarlo.world3d.shadows.sun", 64, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  gpu::BindGroupEntry e;
  e.binding = 0;
  e.buffer = s.sun_buffer_;
  Result<gpu::BindGroupRef> group = device.create_bind_group({"quarlo.world3d.shadows.bg", *layout, {e}});
  QUARLO_CHECK(group.ok(), "the shadow group matches its layout");
  s.group_ = *group;
  gpu::RenderPipelineDesc d;
  d.label = "quarlo.world3d.shadows.pipe";
  d.layout = device.create_pipeline_layout({"quarlo.world3d.shadows.pl", {*layout}});
  // Reads only the position, at the start of each 32-byte vertex, so the world meshes' own buffers
  // serve here.
  d.vertex = {module, "vs", {{32, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}}}};
  d.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::None};
  // Nearer means smaller here, with a clear to 1, the opposite of the world pass's reverse Z. The
  // bias pushes stored depth away from the sun so that surfaces do not shadow themselves.
  gpu::DepthStencilState depth{gpu::TextureFormat::Depth32Float, true, gpu::CompareFunction::Less};
  depth.depth_bias = 2;
  depth.depth_bias_slope_scale = 2.0f;
  d.depth_stencil = depth;
  Result<gpu::RenderPipelineRef> pipe = device.create_render_pipeline(d);
  // Logged before the check so that the compiler's message is not lost when the check fails.
  if (!pipe) QLOG(Error, "quarlo_plugin_renderer", "[renderer] {}", pipe.error());
  QUARLO_CHECK(pipe.ok(), "the shadow shader compiles and links");
  s.pipeline_ = *pipe;
  return s;
}

const std::optional<SunInfo>& SunShadows::prepare(const render::World3dFrame& frame, const MeshStore& meshes,
                                                  uint32_t size) {
  // Cleared first, so each early return leaves no sun and draw then does nothing.
  sun_.reset();
  const std::optional<render::Sun>& sun = frame.environment.sun;
  if (!sun) return sun_;
  render::Aabb box;
  for (const render::WorldDraw& d : frame.draws) {
    const MeshRecord* m = caster(d) ? meshes.get(d.mesh) : nullptr;
    if (!m) continue;
    for (const Bounds& b : m->range_bounds) {
      render::Aabb r;
      r.min = {b[0], b[1], b[2]};
      r.max = {b[3], b[4], b[5]};
      box.include_box(r);
    }
  }
  std::optional<math::Mat4> view_proj = render::sun_view_projection(box, sun->direction);
  if (!view_proj) return sun_;
  float length = std::sqrt(math::dot(sun->direction, sun->direction));
  float extent = std::max({box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z, 0.0f});
  uint32_t n = std::max(size, 1u);
  // to_sun is the light's direction turned round and made unit length: (0, 0, -2) becomes (0, 0,
  // 1). The texel size is the box's longest side over the map's side, so 64 m over 2048 gives
  // 0.03125 m.
  sun_ = SunInfo{*view_proj, sun->direction * (-1.0f / length), sun->color, extent / static_cast<float>(n), n};
  return sun_;
}

void SunShadows::draw(gpu::Device& device, gpu::CommandEncoder& encoder, const render::World3dFrame& frame,
                      const MeshStore& meshes, const FrameUniforms& uniforms) {
  if (!sun_) return;
  // The frame's sun can be read unchecked because sun_ is only set when the frame has one.
  Drawn now{{}, frame.environment.sun->direction};
  for (const render::WorldDraw& d : frame.draws) {
    const MeshRecord* m = caster(d) ? meshes.get(d.mesh) : nullptr;
    // The generation tells a reused mesh slot from the old one and the revision tells an edited
    // mesh. Order counts in the comparison, so reordered draws also cause a redraw.
    if (m) now.casters.emplace_back(d.mesh.index, d.mesh.generation, m->revision);
  }
  // The pass stores its depth, so the map from an earlier frame is still there to sample.
  if (drawn_ && *drawn_ == now) return;
  device.write_buffer(*sun_buffer_, 0, {reinterpret_cast<const uint8_t*>(sun_->view_proj.m.data()), 64});
  gpu::RenderPassDesc p;
  p.label = "quarlo.world3d.shadows.pass";
  p.depth_attachment = gpu::RenderPassDepthAttachment{uniforms.shadow_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, 1.0f};
  gpu::RenderPassEncoder pass = encoder.begin_render_pass(std::move(p));
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, group_);
  for (const render::WorldDraw& d : frame.draws) {
    const MeshRecord* m = caster(d) ? meshes.get(d.mesh) : nullptr;
    if (!m || !m->gpu) continue;
    pass.set_vertex_buffer(0, m->gpu->vertices);
    pass.set_index_buffer(m->gpu->indices, gpu::IndexFormat::Uint32);
    // Indices are 32-bit, so 4 bytes each: 144 bytes are 36 indices, or 12 triangles.
    pass.draw_indexed(static_cast<uint32_t>(m->index_bytes.size() / 4), 1, 0, 0, 0);
  }
  pass.end();
  drawn_ = std::move(now);
  ++passes_;
}

}  // namespace quarlo::renderer
