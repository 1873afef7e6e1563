// world3d_meshes.cpp: preparing and drawing world meshes. Preparation and drawing walk the same
// draws with the same skip rules, so the n-th offset belongs to the n-th drawn range.
#include "world3d_meshes.h"

#include "mesh_store.h"
#include "quarlo/core/check.h"
#include "quarlo/log/log.h"
#include "quarlo/render/view3d.h"
#include "texture_cache.h"
#include "world3d_materials.h"
#include "world3d_shaders.h"
#include "world3d_uniforms.h"

namespace quarlo::renderer {
namespace {

// Draws the frame's world meshes in two walks over the same draw list. prepare readies each mesh's
// buffers, ensures its materials and pushes one uniform record per range, keeping the record's
// offset in offsets_; draw then uses up those offsets through a running cursor. Lights come from
// the draw's own lists when it has one per range. Otherwise reach_ narrows the frame's lights to
// candidates for the whole mesh, and each range picks among them. prepare must have run for the
// same frame before draw.
render::Aabb box_of(const Bounds& b) {
  render::Aabb a;
  a.min = {b[0], b[1], b[2]};
  a.max = {b[3], b[4], b[5]};
  return a;
}

// Both walks use this one test, so they agree on which meshes own offsets.
bool drawable(const MeshRecord* m) { return m && !m->index_bytes.empty(); }

}  // namespace

gpu::VertexBufferLayout world_vertex_layout() {
  // The attributes are packed without gaps: 12 bytes of position, 4 of normal, 4 of tangent, 8 of
  // uv and 4 of light make the 32-byte stride.
  return {32, gpu::VertexStepMode::Vertex,
          {{gpu::VertexFormat::Float32x3, 0, 0},
           {gpu::VertexFormat::Snorm8x4, 12, 1},
           {gpu::VertexFormat::Snorm8x4, 16, 2},
           {gpu::VertexFormat::Float32x2, 20, 3},
           {gpu::VertexFormat::Unorm8x4, 28, 4}}};
}

const render::MaterialDesc& material_at(std::span<const render::MaterialDesc> materials, uint32_t slot) {
  // Static, so the returned reference stays valid after the call.
  static const render::MaterialDesc fallback;
  return slot < materials.size() ? materials[slot] : fallback;
}

bool draw_mesh_ranges(gpu::RenderPassEncoder& pass, const MeshRecord& mesh,
                      std::span<const render::MaterialDesc> materials, const Materials& cache,
                      const TextureCache& textures, const FrameUniforms& uniforms, std::span<const uint32_t> offsets,
                      size_t& cursor, uint32_t instances) {
  for (const render::MeshRange& r : mesh.ranges) {
    if (cursor >= offsets.size()) return false;
    // The cursor moves before the group is checked, so a skipped range does not shift the rest: if
    // the second of three ranges has no group, the third still reads the third offset.
    uint32_t offset = offsets[cursor++];
    gpu::BindGroupRef group = cache.get(material_at(materials, r.slot), textures);
    if (!group) continue;
    pass.set_bind_group(1, group);
    uniforms.bind_draw(pass, offset);
    pass.draw_indexed(r.count, instances, r.first, 0, 0);
  }
  return true;
}

WorldMeshes WorldMeshes::make(gpu::Device& device, const Materials& materials, const FrameUniforms& uniforms,
                              uint32_t samples) {
  WorldMeshes w;
  gpu::ShaderModuleRef module = device.create_shader_module({"quarlo.world3d.world", with_prelude(world_shader_text())});
  // The position in this list is the group number, so the material layout has to stay second to
  // match set_bind_group(1) in draw_mesh_ranges.
  gpu::PipelineLayoutRef layout = device.create_pipeline_layout(
      {"quarlo.world3d.pl", {uniforms.frame_layout(), materials.layout(), uniforms.draw_layout()}});
  gpu::RenderPipelineDesc d;
  d.label = "quarlo.world3d.pipe";
  d.layout = layout;
  d.vertex = {module, "vs", {world_vertex_layout()}};
  d.fragment = gpu::FragmentState{module, "fs", {{gpu::TextureFormat::Rgba16Float, std::nullopt, 0xF}}};
  d.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::Back};
  // Greater keeps the fragment with the larger depth, so nearer surfaces must project to larger
  // values and the depth target must be cleared to the far, small end.
  d.depth_stencil = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, true, gpu::CompareFunction::Greater};
  d.multisample = {samples, false};
  Result<gpu::RenderPipelineRef> pipe = device.create_render_pipeline(d);
  // Logged before the check, whose fixed message does not carry the pipeline error.
  if (!pipe) QLOG(Error, "quarlo_plugin_renderer", "[renderer] {}", pipe.error());
  QUARLO_CHECK(pipe.ok(), "the world shader compiles and links");
  w.pipeline_ = *pipe;
  return w;
}

void WorldMeshes::prepare(const GpuContext& gpu, const render::World3dFrame& frame, MeshStore& meshes,
                          FrameUniforms& uniforms, Materials& materials, const TextureCache& textures) {
  offsets_.clear();
  auto light_count = static_cast<uint32_t>(frame.lights.size());
  reach_.assign(frame.lights);
  for (const render::WorldDraw& d : frame.draws) {
    MeshRecord* mesh = meshes.get_mut(d.mesh);
    if (!drawable(mesh)) continue;
    prepare_mesh_for_drawing(gpu, *mesh);
    // The lists count only when there is exactly one per range; three ranges with two lists fall
    // back to picking.
    bool per_range = d.range_lights.size() == mesh->ranges.size();
    std::optional<math::Mat4> model = d.model;
    // A view draw's model is relative to the camera. Multiplying by the camera basis places it in
    // the world, where its boxes can be compared with the frame's lights.
    if (model && d.view && frame.camera) model = math::mat4_mul(render::camera_basis(*frame.camera), *model);
    if (!per_range) gather_draw_lights(*mesh, model);
    for (size_t i = 0; i < mesh->ranges.size(); ++i) {
      const render::MaterialDesc& m = material_at(frame.materials_of(d), mesh->ranges[i].slot);
      materials.ensure(*gpu.device, m, textures);
      DrawInputs in{m.emissive, model.value_or(math::Mat4{}), d.light, m.base_color, 0, d.view};
      uint32_t offset = per_range ? uniforms.push_listed(d.range_lights[i], light_count, in)
                                  : uniforms.push_picked_among(candidates_, boxes_[i], in);
      offsets_.push_back(offset);
    }
  }
}

void WorldMeshes::gather_draw_lights(const MeshRecord& mesh, const std::optional<math::Mat4>& model) {
  boxes_.clear();
  render::Aabb all;
  for (const Bounds& b : mesh.range_bounds) {
    render::Aabb box = model ? box_of(b).transformed(*model) : box_of(b);
    boxes_.push_back(box);
    all.include_box(box);
  }
  // The query uses one box round all ranges, so a light between two distant ranges may become a
  // candidate without touching either; the pick for each range works from that range's own box.
  reach_.gather(all, candidates_);
}

void WorldMeshes::draw(gpu::RenderPassEncoder& pass, const render::World3dFrame& frame, const Materials& materials,
                       const TextureCache& textures, const MeshStore& meshes, const FrameUniforms& uniforms) const {
  pass.set_pipeline(pipeline_);
  uniforms.bind_frame(pass);
  size_t cursor = 0;
  for (const render::WorldDraw& d : frame.draws) {
    const MeshRecord* mesh = meshes.get(d.mesh);
    if (!drawable(mesh) || !mesh->gpu) continue;
    pass.set_vertex_buffer(0, mesh->gpu->vertices);
    pass.set_index_buffer(mesh->gpu->indices, gpu::IndexFormat::Uint32);
    std::span<const render::MaterialDesc> slots = frame.materials_of(d);
    // Once the offsets run out no later range has a record, so the whole walk ends here and not
    // just this mesh.
    if (!draw_mesh_ranges(pass, *mesh, slots, materials, textures, uniforms, offsets_, cursor, 1)) return;
  }
}

}  // namespace quarlo::renderer
