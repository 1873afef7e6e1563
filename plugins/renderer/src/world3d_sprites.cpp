// world3d_sprites.cpp: billboards and decals. Every frame the quads are rebuilt on the CPU into one
// vertex array in three lists: cutout billboards in frame order (alpha tested, depth written like walls),
// decals in frame order (biased towards the eye, blended over the surface they lie on), and the blended
// billboards sorted farthest first (stable). Each list is cut into runs of equal texture and blend; a
// run is one draw with one light pick over its joint box. The array is uploaded once.
#include "world3d_sprites.h"

#include "quarlo/core/check.h"
#include "quarlo/log/log.h"
#include "quarlo/render/billboard3d.h"
#include "quarlo/render/decal3d.h"
#include "quarlo/render/options.h"
#include "quarlo/render/sprite_blend.h"
#include "batcher.h"
#include "world3d_materials.h"
#include "world3d_shaders.h"
#include "world3d_uniforms.h"

namespace quarlo::renderer {
namespace {

// Turns billboards and decals into world-space quads, groups them into runs and draws each run
// with its own material and light record. plan_sprites does the CPU part without touching the
// device; Sprites3d::prepare uploads its vertices and turns its runs into draws_, which draw_list
// later replays. prepare must therefore come before both draw calls of a frame. The lists share
// one vertex buffer, so each run carries an absolute first vertex, and the order of quads within a
// list is also their drawing order.
constexpr std::string_view kSprites = R"(
layout(location = 0) STAGE_IO vec3 v_world;
layout(location = 1) STAGE_IO vec2 v_uv;
layout(location = 2) STAGE_IO vec3 v_normal;
layout(location = 3) STAGE_IO vec4 v_tint;
layout(location = 4) STAGE_IO vec2 v_light;
#ifdef QUARLO_VERTEX
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec4 tint;
layout(location = 4) in vec2 light;
void vs() {
  v_world = position;
  v_uv = uv;
  v_normal = normal;
  v_tint = tint;
  v_light = light;
  gl_Position = frame.view_proj * vec4(position, 1.0);
}
#endif
#ifdef QUARLO_FRAGMENT
layout(binding = 9) uniform sampler2D albedo;
layout(location = 0) out vec4 out_color;

// The lit texel plus its unlit emissive share, before fog; a the texel's alpha times the tint's.
vec3 sprite_light(out float a) {
  vec4 t = texture(albedo, v_uv);
  vec3 base = t.rgb * v_tint.rgb;
  a = t.a * v_tint.a;
  return shade(base, normalize(v_normal), v_world, v_light.x, 1.0) + base * v_light.y;
}

void fs_billboard() {
  float a;
  vec3 c = sprite_light(a);
  float cut = (a - 0.5) / max(fwidth(a), 0.0001) + 0.5;
  if (cut <= 0.0) discard;
  out_color = vec4(min(apply_fog(c, v_world, v_light.x), vec3(256.0)), clamp(cut, 0.0, 1.0));
}

void fs_decal() {
  float a;
  vec3 c = sprite_light(a);
  out_color = vec4(min(apply_fog(c, v_world, v_light.x), vec3(256.0)), a);
}

void fs_add() {
  float a;
  vec3 c = sprite_light(a);
  out_color = vec4(min(c * a * fog_keep(v_world, v_light.x), vec3(256.0)), 0.0);
}
#endif
)";

// The settings in which the five sprite pipelines differ; make_pipeline fills in the rest
// identically.
struct PipelineSpec {
  const char* label;
  const char* entry;
  bool depth_write;
  gpu::CompareFunction compare;
  bool biased;
  std::optional<gpu::BlendState> blend;
  bool coverage;
};

// Expects colour that is not yet multiplied by alpha. With source 0.4 at alpha 0.25 over 0.8, the
// result is 0.1 + 0.6 = 0.7. The alpha channel uses One for the source, so an opaque target stays
// at 0.25 + 0.75 = 1.
gpu::BlendState alpha_over() {
  return {{gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add},
          {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add}};
}

// Colour added; the destination's alpha kept.
gpu::BlendState light_added() {
  // The source factor is One because fs_add has already multiplied the colour by its alpha and fog
  // share.
  return {{gpu::BlendFactor::One, gpu::BlendFactor::One, gpu::BlendOperation::Add},
          {gpu::BlendFactor::Zero, gpu::BlendFactor::One, gpu::BlendOperation::Add}};
}

gpu::RenderPipelineRef make_pipeline(gpu::Device& device, const gpu::ShaderModuleRef& module,
                                     const gpu::PipelineLayoutRef& layout, uint32_t samples, const PipelineSpec& s) {
  gpu::RenderPipelineDesc d;
  d.label = s.label;
  d.layout = layout;
  // The attributes are position, uv, normal, tint and light, 14 floats ending at byte 56. Offsets,
  // shader locations and the field order written by append_quad must change together.
  d.vertex = {module, "vs",
              {{kSpriteVertexBytes, gpu::VertexStepMode::Vertex,
                {{gpu::VertexFormat::Float32x3, 0, 0},
                 {gpu::VertexFormat::Float32x2, 12, 1},
                 {gpu::VertexFormat::Float32x3, 20, 2},
                 {gpu::VertexFormat::Float32x4, 32, 3},
                 {gpu::VertexFormat::Float32x2, 48, 4}}}}};
  d.fragment = gpu::FragmentState{module, s.entry, {{gpu::TextureFormat::Rgba16Float, s.blend, 0xF}}};
  // Without culling, a quad shows from both sides, whatever the winding of its corners.
  d.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::None};
  gpu::DepthStencilState depth{gpu::TextureFormat::Depth32Float, s.depth_write, s.compare};
  // Larger depth is nearer in this pass, so a positive bias moves the quad towards the eye; the
  // slope term adds more on surfaces seen at a shallow angle.
  if (s.biased) {
    depth.depth_bias = 4;
    depth.depth_bias_slope_scale = 1.0f;
  }
  d.depth_stencil = depth;
  // Alpha to coverage needs several samples per pixel; with one sample the cutout relies on the
  // shader's discard alone.
  d.multisample = {samples, s.coverage && samples > 1};
  Result<gpu::RenderPipelineRef> pipe = device.create_render_pipeline(d);
  if (!pipe) QLOG(Error, "quarlo_plugin_renderer", "[renderer] {}", pipe.error());
  QUARLO_CHECK(pipe.ok(), "the sprites shader compiles and links");
  return *pipe;
}

// Corners run bottom left, bottom right, top right, top left, and become the triangles 0 1 2 and 0
// 2 3. There is no index buffer, so each quad takes exactly six vertices, a number cut_runs and
// the reserve in plan_sprites depend on.
void append_quad(std::vector<Sprite3dVertex>& out, const render::QuadCorners& c, render::UvRect uv, math::Vec3 n,
                 const render::Rgba& tint, float light, float emissive) {
  const float uvs[4][2] = {{uv.left, uv.bottom}, {uv.right, uv.bottom}, {uv.right, uv.top}, {uv.left, uv.top}};
  for (int k : {0, 1, 2, 0, 2, 3}) {
    out.push_back({{c[k].x, c[k].y, c[k].z},
                   {uvs[k][0], uvs[k][1]},
                   {n.x, n.y, n.z},
                   {tint[0], tint[1], tint[2], tint[3]},
                   {light, emissive}});
  }
}

render::Aabb box_of(const render::QuadCorners& c) {
  render::Aabb box;
  for (const math::Vec3& p : c) box.include_point(p);
  return box;
}

// One per appended quad, in the same order as the vertices, so that an entry's index also locates
// its quad.
struct Entry {
  render::SpriteRunKey key;
  render::Aabb box;
};

// The list's runs over its entries, whose quads start at vertex `base`.
void cut_runs(std::span<const Entry> entries, uint32_t base, std::vector<SpriteRunPlan>& runs) {
  std::vector<render::SpriteRunKey> keys;
  keys.reserve(entries.size());
  for (const Entry& e : entries) keys.push_back(e.key);
  for (const render::SpriteRun& r : render::group_sprite_runs(keys)) {
    // Converts quad positions to vertex positions: with base 12, a run starting at entry 2 with 3
    // quads begins at vertex 24 and spans 18. Texture and blend can come from the first entry
    // because they are equal throughout the run.
    SpriteRunPlan p{base + 6 * r.first, 6 * r.count, entries[r.first].key.texture, entries[r.first].key.blend, {}};
    for (uint32_t i = r.first; i < r.first + r.count; ++i) p.box.include_box(entries[i].box);
    runs.push_back(p);
  }
}

void append_billboard(const render::Billboard& b, const render::Camera3D& cam, std::vector<Sprite3dVertex>& out,
                      std::vector<Entry>& entries) {
  render::QuadCorners c = render::billboard_corners(b, cam);
  // The atlas cell depends on where the camera stands in x and y, so the same billboard can show
  // another cell as the camera moves.
  render::UvRect uv = render::cell_uv_rect(b.cells, render::billboard_cell(b, {cam.x, cam.y}));
  // The shader adds base colour times emissive after lighting, so a negative value would darken
  // the sprite; it is raised to 0.
  append_quad(out, c, uv, render::billboard_normal(cam), b.tint, b.light, std::max(b.emissive, 0.0f));
  entries.push_back({{b.texture, b.blend}, box_of(c)});
}

}  // namespace

// The plan is reused between frames: clearing the vectors keeps their storage. Without a camera
// the plan stays empty, since billboards can't be oriented or sorted.
void plan_sprites(const render::World3dFrame& frame, SpritePlan& plan) {
  plan.vertices.clear();
  for (std::vector<SpriteRunPlan>& l : plan.lists) l.clear();
  if (!frame.camera) return;
  const render::Camera3D& cam = *frame.camera;
  // An upper bound of six vertices per sprite; decals skipped below just leave some of it unused.
  plan.vertices.reserve(6 * (frame.billboards.size() + frame.decals.size()));
  constexpr auto cutout = static_cast<uint8_t>(render::SpriteBlend3d::Cutout);
  std::vector<Entry> entries;

  for (const render::Billboard& b : frame.billboards)
    if (b.blend == cutout) append_billboard(b, cam, plan.vertices, entries);
  cut_runs(entries, 0, plan.lists[kCutoutList]);

  entries.clear();
  // Vertex where this list starts: after 4 cutout billboards it is 24.
  auto base = static_cast<uint32_t>(plan.vertices.size());
  for (const render::Decal& d : frame.decals) {
    std::optional<math::Vec3> n = render::decal_normal(d);
    std::optional<render::QuadCorners> c = render::decal_corners(d);
    // Skipped before anything is appended; adding only a quad or only an entry would shift the
    // later runs of this list.
    if (!n || !c) continue;
    append_quad(plan.vertices, *c, render::decal_uv_rect(d), *n, d.tint, d.light, 0);
    constexpr auto add = static_cast<uint8_t>(render::SpriteBlend3d::Add);
    // Every value other than Add, Cutout included, becomes Alpha. Decals have just these two
    // pipelines, and folding the values together keeps equal draws in one run.
    uint8_t blend = d.blend == add ? add : static_cast<uint8_t>(render::SpriteBlend3d::Alpha);
    entries.push_back({{d.texture, blend}, box_of(*c)});
  }
  cut_runs(entries, base, plan.lists[kDecalList]);

  entries.clear();
  base = static_cast<uint32_t>(plan.vertices.size());
  // Parallel to anchors: the sort yields positions in anchors, and blended maps them back to frame
  // indices. If billboard 0 is cutout and 1 and 2 are not, blended is {1, 2} and position 1 means
  // billboard 2.
  std::vector<uint32_t> blended;
  std::vector<math::Vec3> anchors;
  for (uint32_t i = 0; i < frame.billboards.size(); ++i) {
    const render::Billboard& b = frame.billboards[i];
    if (b.blend == cutout) continue;
    blended.push_back(i);
    anchors.push_back({b.x, b.y, b.z});
  }
  // Runs are cut after sorting and must not reorder the quads, so textures A, B, A by distance
  // make three draws instead of two.
  for (uint32_t k : render::sort_back_to_front(std::span<const math::Vec3>(anchors), {cam.x, cam.y, cam.z}))
    append_billboard(frame.billboards[blended[k]], cam, plan.vertices, entries);
  cut_runs(entries, base, plan.lists[kBlendedList]);
}

Sprites3d Sprites3d::make(gpu::Device& device, const FrameUniforms& uniforms, const Materials& materials,
                          uint32_t samples) {
  Sprites3d s;
  gpu::ShaderModuleRef module = device.create_shader_module({"quarlo.world3d.sprites3d", with_prelude(kSprites)});
  gpu::PipelineLayoutRef layout = device.create_pipeline_layout(
      {"quarlo.world3d.sprites3d.pl", {uniforms.frame_layout(), materials.layout(), uniforms.draw_layout()}});
  using C = gpu::CompareFunction;
  // fs_billboard sharpens alpha around 0.5 by its change per pixel: alpha 0.6 with a change of 0.4
  // gives 0.75, while 0.3 gives 0 and is discarded. That result serves as the coverage.
  s.cutout_ = make_pipeline(device, module, layout, samples,
                            {"quarlo.world3d.billboard.pipe", "fs_billboard", true, C::Greater, false, {}, true});
  // GreaterEqual lets a decal pass at the same depth as the surface it lies on. Depth isn't
  // written, so overlapping decals blend in list order.
  s.decal_alpha_ = make_pipeline(device, module, layout, samples,
                                 {"quarlo.world3d.decal.pipe", "fs_decal", false, C::GreaterEqual, true, alpha_over(), false});
  s.decal_add_ = make_pipeline(device, module, layout, samples,
                               {"quarlo.world3d.decal_add.pipe", "fs_add", false, C::GreaterEqual, true, light_added(), false});
  // Shares fs_decal with the decals, as both output plain colour and alpha; bias and depth
  // comparison are what differ.
  s.sprite_alpha_ = make_pipeline(device, module, layout, samples,
                                  {"quarlo.world3d.sprite_alpha.pipe", "fs_decal", false, C::Greater, false, alpha_over(), false});
  s.sprite_add_ = make_pipeline(device, module, layout, samples,
                                {"quarlo.world3d.sprite_add.pipe", "fs_add", false, C::Greater, false, light_added(), false});
  s.vertices_ = device.create_buffer({"quarlo.world3d.sprites3d.vb", uint64_t{s.capacity_} * kSpriteVertexBytes,
                                      gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  return s;
}

void Sprites3d::prepare(gpu::Device& device, const render::World3dFrame& frame, FrameUniforms& uniforms,
                        Materials& materials, const TextureCache& textures) {
  plan_sprites(frame, plan_);
  // Draws are rebuilt before the early return below, so a frame without sprites also drops the
  // draws of the previous one.
  for (size_t l = 0; l < draws_.size(); ++l) {
    draws_[l].clear();
    for (const SpriteRunPlan& r : plan_.lists[l]) {
      materials.ensure(device, render::MaterialDesc::with_albedo(r.texture), textures);
      // Default inputs suffice because the vertices are already in world space and carry tint,
      // light and emissive themselves. The offset is stored with its draw, so a run skipped in
      // draw_list doesn't shift the records of the others.
      uint32_t offset = uniforms.push_picked(frame.lights, r.box, DrawInputs{});
      draws_[l].push_back({r.first, r.count, r.texture, offset, r.blend});
    }
  }
  auto count = static_cast<uint32_t>(plan_.vertices.size());
  if (count == 0) return;
  if (count > capacity_) {
    // The old contents needn't be copied, since the whole array is written again just below.
    capacity_ = grown_quad_capacity(capacity_, count);
    vertices_ = device.create_buffer({"quarlo.world3d.sprites3d.vb", uint64_t{capacity_} * kSpriteVertexBytes,
                                      gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  }
  // The vertices are uploaded as raw bytes, so Sprite3dVertex must be exactly kSpriteVertexBytes
  // long, without padding.
  device.write_buffer(*vertices_, 0,
                      {reinterpret_cast<const uint8_t*>(plan_.vertices.data()), size_t{count} * kSpriteVertexBytes});
}

void Sprites3d::draw_list(gpu::RenderPassEncoder& pass, SpriteList list, const FrameUniforms& uniforms,
                          const Materials& materials, const TextureCache& textures) const {
  if (draws_[list].empty()) return;
  uniforms.bind_frame(pass);
  pass.set_vertex_buffer(0, vertices_);
  constexpr auto add = static_cast<uint8_t>(render::SpriteBlend3d::Add);
  for (const Draw& d : draws_[list]) {
    gpu::BindGroupRef group = materials.get(render::MaterialDesc::with_albedo(d.texture), textures);
    // A run whose material has no bind group is left out, and the rest of the list is still drawn.
    if (!group) continue;
    const gpu::RenderPipelineRef& pipe = list == kCutoutList ? cutout_
                                         : list == kDecalList ? (d.blend == add ? decal_add_ : decal_alpha_)
                                                              : (d.blend == add ? sprite_add_ : sprite_alpha_);
    pass.set_pipeline(pipe);
    pass.set_bind_group(1, group);
    uniforms.bind_draw(pass, d.offset);
    // Each run selects its part of the shared buffer through the first vertex, so the buffer is
    // bound once per list.
    pass.draw(d.count, 1, d.first, 0);
  }
}

void Sprites3d::draw_billboards(gpu::RenderPassEncoder& pass, const FrameUniforms& uniforms,
                                const Materials& materials, const TextureCache& textures) const {
  draw_list(pass, kCutoutList, uniforms, materials, textures);
}

// Neither list writes depth, so opaque surfaces and cutouts must be drawn earlier to hide what
// lies behind them. Decals go first, so that blended billboards in front of a surface mix over its
// decals.
void Sprites3d::draw_blended(gpu::RenderPassEncoder& pass, const FrameUniforms& uniforms, const Materials& materials,
                             const TextureCache& textures) const {
  draw_list(pass, kDecalList, uniforms, materials, textures);
  draw_list(pass, kBlendedList, uniforms, materials, textures);
}

}  // namespace quarlo::renderer
