// world3d_skinned.cpp: skinned characters. Each vertex blends up to four joints of its instance's rows
// of the frame's palette (weights renormalised, indices clamped to the frame's last joint, since GL
// gives no robust buffer access), the instance's model matrix carries it to the world, and the world
// shader's fragment stage lights it. Preparation and drawing walk the same draws with the same skip
// rules, so the n-th drawn range uses the n-th draw-lights record.
#include "world3d_skinned.h"

#include <bit>
#include <cstring>

#include "mesh_store.h"
#include "quarlo/core/check.h"
#include "quarlo/log/log.h"
#include "quarlo/render/aabb.h"
#include "quarlo/render/view3d.h"
#include "world3d_materials.h"
#include "world3d_meshes.h"
#include "world3d_shaders.h"
#include "world3d_uniforms.h"

namespace quarlo::renderer {
namespace {

// Turns the frame's skinned batches into two storage buffers and a series of instanced draws. The
// make step builds the pipeline, both buffers and the group that binds them; prepare then packs
// joints and instances, creates missing mesh buffers and keeps one draw-lights offset per range in
// offsets_. draw replays those offsets, so it needs a prepare for the same frame first, with no
// change to the stored meshes in between. Without a pipeline, offsets_ stays empty and draw does
// nothing.
constexpr std::string_view kSkinned = R"(
#ifdef QUARLO_VERTEX
struct Instance {
  mat4 model;
  uvec4 params;  // first joint, sector light bits, the frame's joint count, 0
};
layout(std430, binding = 24) readonly buffer Palette { vec4 palette_rows[]; };
layout(std430, binding = 25) readonly buffer Instances { Instance instances[]; };
layout(location = 5) in uvec4 joints;
layout(location = 6) in vec4 weights;
void vs_skinned() {
  Instance inst = instances[uint(draw_lights.params.y) + uint(gl_InstanceID)];
  vec4 w = weights / max(weights.x + weights.y + weights.z + weights.w, 1e-6);
  uint last = max(inst.params.z, 1u) - 1u;
  vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0);
  for (int k = 0; k < 4; ++k) {
    uint j = min(inst.params.x + joints[k], last);
    r0 += palette_rows[3u * j] * w[k];
    r1 += palette_rows[3u * j + 1u] * w[k];
    r2 += palette_rows[3u * j + 2u] * w[k];
  }
  vec4 p = vec4(position, 1.0);
  vec3 local = vec3(dot(r0, p), dot(r1, p), dot(r2, p));
  vec3 n = vec3(dot(r0.xyz, normal.xyz), dot(r1.xyz, normal.xyz), dot(r2.xyz, normal.xyz));
  vec3 t = vec3(dot(r0.xyz, tangent.xyz), dot(r1.xyz, tangent.xyz), dot(r2.xyz, tangent.xyz));
  v_world = (inst.model * vec4(local, 1.0)).xyz;
  gl_Position = view_depth(frame.view_proj * vec4(v_world, 1.0));
  v_normal = (inst.model * vec4(n, 0.0)).xyz;
  v_tangent = vec4((inst.model * vec4(t, 0.0)).xyz, tangent.w);
  v_uv = uv;
  v_light = vec4(light.x * uintBitsToFloat(inst.params.y), light.y, light.z, light.w);
}
#endif
)";

// Shared by prepare and draw so that both skip the same batches; a missing mesh, or one without
// indices or skin data, takes no instance slots and no light records.
bool drawable(const MeshRecord* m) { return m && !m->index_bytes.empty() && !m->skin_bytes.empty(); }

gpu::BufferRef storage_buffer(gpu::Device& device, const char* label, uint64_t size) {
  return device.create_buffer({label, size, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
}

void put_f32(std::vector<uint8_t>& out, float v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}
// Writes the low byte first, so 0x01020304 becomes 04 03 02 01, whatever the host's byte order;
// put_f32 copies the host's own bytes instead.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// A size that is already a power of two is kept. For example, 257 joints need 12336 bytes and get
// 16384, so small increases in later frames reuse the buffer.
uint64_t grown_storage_size(uint64_t needed) { return std::bit_ceil(std::max<uint64_t>(needed, 1)); }

SkinnedMeshes SkinnedMeshes::make(gpu::Device& device, const FrameUniforms& uniforms, const Materials& materials,
                                  uint32_t samples) {
  SkinnedMeshes s;
  // The vertex stage reads two storage blocks, the palette and the instances. Returning here
  // leaves pipeline_ null, which prepare tests before it does any work.
  if (device.limits().max_vertex_storage_buffers < 2) {
    QLOG(Warn, "quarlo_plugin_renderer", "[renderer] this device reads no storage buffers in the vertex stage; "
         "skinned characters are not drawn");
    return s;
  }
  Result<gpu::BindGroupLayoutRef> layout = device.create_bind_group_layout(
      {"quarlo.world3d.skinned.bgl",
       {{0, gpu::ShaderStage::Vertex, gpu::BindingType::ReadOnlyStorageBuffer},
        {1, gpu::ShaderStage::Vertex, gpu::BindingType::ReadOnlyStorageBuffer}}});
  QUARLO_CHECK(layout.ok(), "the skinned layout is well formed");
  s.layout_ = *layout;
  // The skinned entry point is appended to the world shader because it uses that text's inputs,
  // outputs and helpers, and the pipeline takes its fragment entry "fs" from there.
  std::string text = with_prelude(world_shader_text());
  text += '\n';
  text += kSkinned;
  gpu::ShaderModuleRef module = device.create_shader_module({"quarlo.world3d.skinned", std::move(text)});
  gpu::RenderPipelineDesc d;
  d.label = "quarlo.world3d.skinned.pipe";
  // The position in this list is the group index: the skinned layout comes fourth, hence group 3
  // in draw.
  d.layout = device.create_pipeline_layout(
      {"quarlo.world3d.skinned.pl",
       {uniforms.frame_layout(), materials.layout(), uniforms.draw_layout(), s.layout_}});
  // The second vertex buffer holds 8 bytes per vertex: four joint indices as bytes, then four
  // weights where 255 reads as 1.0.
  d.vertex = {module, "vs_skinned",
              {world_vertex_layout(),
               {8, gpu::VertexStepMode::Vertex,
                {{gpu::VertexFormat::Uint8x4, 0, 5}, {gpu::VertexFormat::Unorm8x4, 4, 6}}}}};
  d.fragment = gpu::FragmentState{module, "fs", {{gpu::TextureFormat::Rgba16Float, std::nullopt, 0xF}}};
  d.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::Back};
  // Greater depth values win, so nearer surfaces must have the larger depth.
  d.depth_stencil = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, true, gpu::CompareFunction::Greater};
  d.multisample = {samples, false};
  Result<gpu::RenderPipelineRef> pipe = device.create_render_pipeline(d);
  if (!pipe) QLOG(Error, "quarlo_plugin_renderer", "[renderer] {}", pipe.error());
  QUARLO_CHECK(pipe.ok(), "the skinned shader compiles and links");
  s.pipeline_ = *pipe;
  s.palette_ = storage_buffer(device, "quarlo.world3d.skinned.palette", s.palette_size_);
  s.instances_ = storage_buffer(device, "quarlo.world3d.skinned.instances", s.instance_size_);
  s.make_group(device);
  return s;
}

// The group refers to particular buffer objects, so it has to be rebuilt whenever palette_ or
// instances_ is replaced.
void SkinnedMeshes::make_group(gpu::Device& device) {
  gpu::BindGroupEntry e0, e1;
  e0.binding = 0;
  e0.buffer = palette_;
  e1.binding = 1;
  e1.buffer = instances_;
  Result<gpu::BindGroupRef> g = device.create_bind_group({"quarlo.world3d.skinned.bg", layout_, {e0, e1}});
  QUARLO_CHECK(g.ok(), "the skinned group matches its layout");
  group_ = *g;
  ++groups_made_;
}

void SkinnedMeshes::prepare(const GpuContext& gpu, const render::World3dFrame& frame, MeshStore& meshes,
                            FrameUniforms& uniforms, Materials& materials, const TextureCache& textures) {
  // Cleared before the early return, so that a frame without characters can't draw with the
  // previous frame's offsets.
  offsets_.clear();
  instance_records_.clear();
  if (!pipeline_ || frame.skinned.empty()) return;
  gpu::Device& device = *gpu.device;
  bool remake = false;
  std::vector<uint8_t> palette;
  palette.reserve(frame.palette.size() * kJointBytes);
  for (const render::JointRows& j : frame.palette)
    for (const math::Vec4& r : j.rows)
      for (float v : {r.x, r.y, r.z, r.w}) put_f32(palette, v);
  // The buffer grows but doesn't shrink: 300 joints take 14400 bytes, more than the initial 12288,
  // and give 16384. The group is rebuilt once at the end, even if both buffers grow.
  if (palette.size() > palette_size_) {
    palette_size_ = grown_storage_size(palette.size());
    palette_ = storage_buffer(device, "quarlo.world3d.skinned.palette", palette_size_);
    remake = true;
  }
  if (!palette.empty()) device.write_buffer(*palette_, 0, palette);

  auto joints = static_cast<uint32_t>(frame.palette.size());
  uint32_t count = 0;
  for (const render::SkinnedBatch& d : frame.skinned) {
    MeshRecord* mesh = meshes.get_mut(d.mesh);
    if (!drawable(mesh)) continue;
    if (!mesh->gpu) mesh->gpu = create_mesh_buffers(gpu, mesh->vertex_bytes, mesh->index_bytes, mesh->skin_bytes);
    // Index of the batch's first instance in the shared list. gl_InstanceID starts at 0 in each
    // draw, so the shader adds this value to find its record.
    uint32_t first = count;
    std::vector<math::Mat4> models;
    for (const render::SkinInstance& in : d.instances) {
      math::Mat4 model = in.model;
      // A view batch is placed relative to the camera; multiplying by the camera's basis takes it
      // to world space, where the shader and the light boxes expect it.
      if (d.view && frame.camera) model = math::mat4_mul(render::camera_basis(*frame.camera), model);
      models.push_back(model);
      for (float v : model.m) put_f32(instance_records_, v);
      put_u32(instance_records_, in.first_joint);
      // The params are unsigned integers, so the float travels as its raw bits and the shader
      // turns it back with uintBitsToFloat.
      put_u32(instance_records_, std::bit_cast<uint32_t>(in.light));
      put_u32(instance_records_, joints);
      put_u32(instance_records_, 0);
      ++count;
    }
    for (size_t i = 0; i < mesh->ranges.size(); ++i) {
      const Bounds& b = mesh->range_bounds[i];
      render::Aabb local;
      local.min = {b[0], b[1], b[2]};
      local.max = {b[3], b[4], b[5]};
      render::Aabb box;
      // One draw covers all instances of the range, so its lights are picked for the union of
      // their boxes.
      for (const math::Mat4& m : models) box.include_box(local.transformed(m));
      // The range bounds take no account of joint movement; the margin leaves 0.75 units on each
      // side for poses that reach outside them. A batch without instances keeps its empty box.
      if (!box.is_empty()) {
        box.min = box.min - math::Vec3{0.75f, 0.75f, 0.75f};
        box.max = box.max + math::Vec3{0.75f, 0.75f, 0.75f};
      }
      const render::MaterialDesc& m = material_at(d.materials, mesh->ranges[i].slot);
      materials.ensure(device, m, textures);
      DrawInputs in{m.emissive, math::Mat4{}, 1.0f, m.base_color, first, d.view};
      // Pushed for each range, even when the batch has no instances, since draw steps through the
      // offsets by range.
      offsets_.push_back(uniforms.push_picked(frame.lights, box, in));
    }
  }
  if (instance_records_.size() > instance_size_) {
    instance_size_ = grown_storage_size(instance_records_.size());
    instances_ = storage_buffer(device, "quarlo.world3d.skinned.instances", instance_size_);
    remake = true;
  }
  if (!instance_records_.empty()) device.write_buffer(*instances_, 0, instance_records_);
  // Until this runs, the group still points at the replaced buffers.
  if (remake) make_group(device);
}

void SkinnedMeshes::draw(gpu::RenderPassEncoder& pass, const render::World3dFrame& frame, const Materials& materials,
                         const TextureCache& textures, const MeshStore& meshes, const FrameUniforms& uniforms) const {
  if (offsets_.empty()) return;
  pass.set_pipeline(pipeline_);
  uniforms.bind_frame(pass);
  pass.set_bind_group(3, group_);
  // Runs on across batches instead of restarting per mesh, because offsets_ is one flat list for
  // the whole frame.
  size_t cursor = 0;
  for (const render::SkinnedBatch& d : frame.skinned) {
    const MeshRecord* mesh = meshes.get(d.mesh);
    if (!drawable(mesh) || !mesh->gpu || !mesh->gpu->skin) continue;
    pass.set_vertex_buffer(0, mesh->gpu->vertices);
    pass.set_vertex_buffer(1, mesh->gpu->skin);
    pass.set_index_buffer(mesh->gpu->indices, gpu::IndexFormat::Uint32);
    auto instances = static_cast<uint32_t>(d.instances.size());
    if (!draw_mesh_ranges(pass, *mesh, d.materials, materials, textures, uniforms, offsets_, cursor, instances)) return;
  }
}

}  // namespace quarlo::renderer
