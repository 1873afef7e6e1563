// The GPU layer on the offscreen back end: each case draws into a small texture and reads its pixels
// back through a 256-byte-pitch copy mapped after a poll.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quarlo/gpu/device.h"
#include "quarlo/gpu/offscreen.h"
#include "quarlo/log/log.h"

namespace quarlo::gpu {
namespace {

using Rgba = std::array<uint8_t, 4>;

std::span<const uint8_t> as_bytes(const auto& v) {
  return {reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(v[0])};
}

// Position (clip x, y, z) and uv per vertex; two triangles per quad.
struct Vertex {
  float x, y, z, u, v;
};
std::vector<Vertex> quad(float x0, float y0, float x1, float y1, float z = 0.5f) {
  return {{x0, y0, z, 0, 1}, {x1, y0, z, 1, 1}, {x1, y1, z, 1, 0}, {x0, y0, z, 0, 1}, {x1, y1, z, 1, 0}, {x0, y1, z, 0, 0}};
}

const char* kQuadVertex = R"(
#ifdef QUARLO_VERTEX
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv_in;
layout(location = 0) out vec2 uv;
void vs_main() { uv = uv_in; gl_Position = vec4(position, 1.0); }
#endif
)";

struct Rig {
  Offscreen gpu;
  Device* device = nullptr;

  static Rig make() {
    Rig r;
    Result<Offscreen> o = create_offscreen();
    QUARLO_CHECK(o.ok(), "the offscreen back end is needed by these tests");
    r.gpu = std::move(*o);
    r.device = r.gpu.context->device();
    return r;
  }

  TextureRef texture(uint32_t w, uint32_t h, TextureFormat f = TextureFormat::Rgba8Unorm, uint32_t samples = 1,
                     std::vector<TextureFormat> view_formats = {}) {
    TextureDesc d;
    d.label = "test.target";
    d.width = w, d.height = h, d.format = f, d.sample_count = samples;
    d.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding;
    d.view_formats = std::move(view_formats);
    return *device->create_texture(d);
  }

  BufferRef buffer(uint32_t usage, std::span<const uint8_t> data, uint64_t size = 0) {
    BufferRef b = device->create_buffer({"test.buffer", size ? size : data.size(), usage | BufferUsage::CopyDst});
    device->write_buffer(*b, 0, data);
    return b;
  }

  void upload(const TextureRef& t, std::span<const uint8_t> rgba) {
    device->write_texture({t, 0, 0, 0}, rgba, {0, t->desc.width * 4, t->desc.height}, {t->desc.width, t->desc.height});
  }

  BindGroupLayoutRef layout(std::vector<BindGroupLayoutEntry> entries) {
    return *device->create_bind_group_layout({"test.bgl", std::move(entries)});
  }

  struct PipelineOptions {
    std::vector<BindGroupLayoutRef> groups;
    std::optional<BlendState> blend;
    std::optional<DepthStencilState> depth;
    uint32_t samples = 1;
    bool fragment = true;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    bool vertex_input = true;
  };
  RenderPipelineRef pipeline(const std::string& fragment_glsl, PipelineOptions o) {
    RenderPipelineDesc d;
    d.label = "test.pipe";
    d.layout = device->create_pipeline_layout({"test.pl", o.groups});
    ShaderModuleRef m = device->create_shader_module({"test.module", fragment_glsl});
    d.vertex = {m, "vs_main", {}};
    if (o.vertex_input)
      d.vertex.buffers.push_back({sizeof(Vertex), VertexStepMode::Vertex,
                                  {{VertexFormat::Float32x3, 0, 0}, {VertexFormat::Float32x2, 12, 1}}});
    if (o.fragment) d.fragment = FragmentState{m, "fs_main", {{o.format, o.blend, 0xF}}};
    d.depth_stencil = o.depth;
    d.multisample.count = o.samples;
    Result<RenderPipelineRef> p = device->create_render_pipeline(d);
    EXPECT_TRUE(p.ok()) << p.error();
    return p.ok() ? *p : nullptr;
  }

  // Tight RGBA8 rows of mip 0, read through a copy with 256-byte rows and a map completed by poll.
  std::vector<uint8_t> read(const TextureRef& t) {
    uint32_t w = t->desc.width, h = t->desc.height, pitch = (w * 4 + 255) / 256 * 256;
    BufferRef b = device->create_buffer({"test.readback", uint64_t{pitch} * h, BufferUsage::MapRead | BufferUsage::CopyDst});
    CommandEncoder e = device->create_command_encoder("test.copy");
    e.copy_texture_to_buffer({t, 0, 0, 0}, b, {0, pitch, h}, {w, h});
    device->submit({e.finish()});
    bool mapped = false;
    device->map_read_async(b, 0, b->desc.size, [&](MapStatus s) { mapped = s == MapStatus::Success; });
    EXPECT_TRUE(device->poll(true));
    EXPECT_TRUE(mapped);
    std::vector<uint8_t> tight;
    for (uint32_t y = 0; y < h; ++y)
      tight.insert(tight.end(), b->mapped.begin() + y * pitch, b->mapped.begin() + y * pitch + w * 4);
    b->unmap();
    return tight;
  }
};

Rgba pixel(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
  const uint8_t* p = rgba.data() + (y * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

RenderPassDesc pass_into(const TextureRef& target, Color clear = {0, 0, 0, 1}) {
  RenderPassDesc p;
  p.label = "test.pass";
  p.color_attachments.push_back({target->create_view({}), {}, LoadOp::Clear, StoreOp::Store, clear});
  return p;
}

// Draws `vertices` with `pipe` and `groups` into `target` cleared to `clear`.
void draw(Rig& r, const TextureRef& target, const RenderPipelineRef& pipe, const std::vector<Vertex>& vertices,
          std::vector<std::pair<BindGroupRef, std::vector<uint32_t>>> groups = {}, Color clear = {0, 0, 0, 1}) {
  BufferRef vb = r.buffer(BufferUsage::Vertex, as_bytes(vertices));
  CommandEncoder e = r.device->create_command_encoder("test.frame");
  RenderPassEncoder p = e.begin_render_pass(pass_into(target, clear));
  p.set_pipeline(pipe);
  for (uint32_t i = 0; i < groups.size(); ++i) p.set_bind_group(i, groups[i].first, groups[i].second);
  p.set_vertex_buffer(0, vb);
  p.draw(static_cast<uint32_t>(vertices.size()));
  p.end();
  r.device->submit({e.finish()});
}

// Draws the left and right halves of `target` with `pipe`, `bind(pass, side)` setting each side's groups.
void draw_halves(Rig& r, const TextureRef& target, const RenderPipelineRef& pipe,
                 const std::function<void(RenderPassEncoder&, uint32_t side)>& bind) {
  std::vector<Vertex> v = quad(-1, -1, 0, 1), right = quad(0, -1, 1, 1);
  v.insert(v.end(), right.begin(), right.end());
  BufferRef vb = r.buffer(BufferUsage::Vertex, as_bytes(v));
  CommandEncoder e = r.device->create_command_encoder("test.frame");
  RenderPassEncoder p = e.begin_render_pass(pass_into(target));
  p.set_pipeline(pipe);
  p.set_vertex_buffer(0, vb);
  for (uint32_t side = 0; side < 2; ++side) {
    bind(p, side);
    p.draw(6, 1, side * 6);
  }
  p.end();
  r.device->submit({e.finish()});
}

struct Probe {
  uint32_t x, y;
  Rgba want;
  int tolerance = 0;
};

struct PixelCase {
  const char* name;
  // Draws into a target and answers its pixels, its width and the probes to check.
  std::function<std::vector<uint8_t>(Rig&, uint32_t& width, std::vector<Probe>& probes)> run;
};

const char* kSampled = R"(
layout(binding = 1) uniform sampler2D image;
#ifdef QUARLO_FRAGMENT
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void fs_main() { color = texture(image, uv); }
#endif
)";

BindGroupLayoutRef sampled_layout(Rig& r) {
  return r.layout({{0, ShaderStage::Fragment, BindingType::Sampler},
                   {1, ShaderStage::Fragment, BindingType::FloatTexture, false, false, 0}});
}

SamplerRef nearest(Rig& r) { return r.device->create_sampler({"test.nearest"}); }

const char* kUniformColor = R"(
layout(std140, binding = 0) uniform Tint { vec4 tint; };
#ifdef QUARLO_FRAGMENT
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void fs_main() { color = tint; }
#endif
)";

const char* kFixedColor = R"(
#ifdef QUARLO_FRAGMENT
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void fs_main() { color = vec4(1.0, 0.5, 0.0, 0.5); }
#endif
)";

BufferRef uniform_with(Rig& r, std::vector<float> values, uint64_t size = 0) {
  return r.buffer(BufferUsage::Uniform, as_bytes(values), size);
}

const PixelCase kCases[] = {
    {"textured_quad_row0_on_top",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       TextureRef image = r.texture(2, 2);
       std::vector<uint8_t> texels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
       r.upload(image, texels);
       BindGroupLayoutRef bgl = sampled_layout(r);
       BindGroupRef bg = *r.device->create_bind_group(
           {"test.bg", bgl, {{0, nullptr, 0, 0, nearest(r)}, {1, nullptr, 0, 0, nullptr, image->create_view({})}}});
       TextureRef target = r.texture(4, 4);
       draw(r, target, r.pipeline(std::string(kQuadVertex) + kSampled, {{bgl}}), quad(-1, -1, 1, 1), {{bg, {}}});
       w = 4;
       probes = {{0, 0, {255, 0, 0, 255}}, {3, 0, {0, 255, 0, 255}}, {0, 3, {0, 0, 255, 255}}, {3, 3, {255, 255, 255, 255}}};
       return r.read(target);
     }},
    {"mipmapped_and_single_level_views_sample_their_own_levels",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       // Levels red 4x4, green 2x2, blue 1x1; each half of the target shrinks a whole view to one pixel.
       TextureDesc d;
       d.label = "test.mips";
       d.width = d.height = 4, d.mip_level_count = 3;
       d.usage = TextureUsage::CopyDst | TextureUsage::TextureBinding;
       TextureRef image = *r.device->create_texture(d);
       const Rgba level_colors[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
       for (uint32_t level = 0, side = 4; level < 3; ++level, side /= 2) {
         std::vector<uint8_t> texels;
         for (uint32_t i = 0; i < side * side; ++i) texels.insert(texels.end(), level_colors[level].begin(), level_colors[level].end());
         r.device->write_texture({image, level, 0, 0}, texels, {0, side * 4, side}, {side, side});
       }
       SamplerDesc sd{"test.linear.mip_nearest"};
       sd.mag_filter = sd.min_filter = FilterMode::Linear;
       SamplerRef sampler = r.device->create_sampler(sd);
       BindGroupLayoutRef bgl = sampled_layout(r);
       TextureRef target = r.texture(2, 1);
       draw_halves(r, target, r.pipeline(std::string(kQuadVertex) + kSampled, {{bgl}}), [&](RenderPassEncoder& p, uint32_t side) {
         TextureViewDesc vd;
         if (side == 1) vd.base_mip_level = 1, vd.mip_level_count = 1;
         p.set_bind_group(0, *r.device->create_bind_group(
                                 {"test.bg", bgl, {{0, nullptr, 0, 0, sampler}, {1, nullptr, 0, 0, nullptr, image->create_view(vd)}}}));
       });
       w = 2;
       probes = {{0, 0, level_colors[2]}, {1, 0, level_colors[1]}};
       return r.read(target);
     }},
    {"srgb_view_decodes_plain_view_does_not",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       TextureRef image = r.texture(1, 1, TextureFormat::Rgba8Unorm, 1, {TextureFormat::Rgba8UnormSrgb});
       r.upload(image, std::vector<uint8_t>{128, 128, 128, 255});
       BindGroupLayoutRef bgl = sampled_layout(r);
       TextureRef target = r.texture(2, 1);
       draw_halves(r, target, r.pipeline(std::string(kQuadVertex) + kSampled, {{bgl}}), [&](RenderPassEncoder& p, uint32_t side) {
         TextureViewDesc vd;
         if (side == 1) vd.format = TextureFormat::Rgba8UnormSrgb;
         p.set_bind_group(0, *r.device->create_bind_group({"test.bg", bgl,
                                                           {{0, nullptr, 0, 0, nearest(r)},
                                                            {1, nullptr, 0, 0, nullptr, image->create_view(vd)}}}));
       });
       w = 2;
       probes = {{0, 0, {128, 128, 128, 255}}, {1, 0, {55, 55, 55, 255}, 1}};
       return r.read(target);
     }},
    {"alpha_blend",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       TextureRef target = r.texture(1, 1);
       Rig::PipelineOptions o;
       o.blend = alpha_blending();
       draw(r, target, r.pipeline(std::string(kQuadVertex) + kFixedColor, o), quad(-1, -1, 1, 1), {}, {0, 0, 1, 1});
       w = 1;
       probes = {{0, 0, {128, 64, 128, 255}, 1}};
       return r.read(target);
     }},
    {"additive_blend",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       TextureRef target = r.texture(1, 1);
       Rig::PipelineOptions o;
       o.blend = additive_blending();
       draw(r, target, r.pipeline(std::string(kQuadVertex) + kFixedColor, o), quad(-1, -1, 1, 1), {}, {0.25, 0, 0.5, 0.5});
       w = 1;
       probes = {{0, 0, {191, 64, 128, 255}, 1}};
       return r.read(target);
     }},
    {"scissor_from_the_top_left",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       TextureRef target = r.texture(4, 4);
       RenderPipelineRef pipe = r.pipeline(std::string(kQuadVertex) + kFixedColor, {});
       BufferRef vb = r.buffer(BufferUsage::Vertex, as_bytes(quad(-1, -1, 1, 1)));
       CommandEncoder e = r.device->create_command_encoder("test.frame");
       RenderPassEncoder p = e.begin_render_pass(pass_into(target));
       p.set_pipeline(pipe);
       p.set_vertex_buffer(0, vb);
       p.set_scissor_rect(1, 0, 2, 1);
       p.draw(6);
       p.end();
       r.device->submit({e.finish()});
       w = 4;
       probes = {{0, 0, {0, 0, 0, 255}}, {1, 0, {255, 128, 0, 128}, 1}, {2, 0, {255, 128, 0, 128}, 1},
                 {3, 0, {0, 0, 0, 255}}, {1, 1, {0, 0, 0, 255}}};
       return r.read(target);
     }},
    {"two_dynamic_offsets",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       std::vector<float> slots(128, 0.0f);
       slots[0] = 1, slots[3] = 1;    // offset 0: red
       slots[65] = 1, slots[67] = 1;  // offset 256: green
       BufferRef ub = uniform_with(r, slots);
       BindGroupLayoutRef bgl = r.layout({{0, ShaderStage::Fragment, BindingType::UniformBuffer, true}});
       BindGroupRef bg = *r.device->create_bind_group({"test.bg", bgl, {{0, ub, 0, 16}}});
       TextureRef target = r.texture(2, 1);
       draw_halves(r, target, r.pipeline(std::string(kQuadVertex) + kUniformColor, {{bgl}}),
                   [&](RenderPassEncoder& p, uint32_t side) { p.set_bind_group(0, bg, {side * 256}); });
       w = 2;
       probes = {{0, 0, {255, 0, 0, 255}}, {1, 0, {0, 255, 0, 255}}};
       return r.read(target);
     }},
    {"storage_buffers_in_both_stages",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       std::vector<float> corners = {-1, -1, 0, 0, 1, -1, 0, 0, 1, 1, 0, 0, -1, -1, 0, 0, 1, 1, 0, 0, -1, 1, 0, 0};
       std::vector<float> tint = {0, 0, 1, 1};
       BufferRef positions = r.buffer(BufferUsage::Storage, as_bytes(corners));
       BufferRef colors = r.buffer(BufferUsage::Storage, as_bytes(tint));
       BindGroupLayoutRef bgl = r.layout({{0, ShaderStage::Vertex, BindingType::ReadOnlyStorageBuffer},
                                          {1, ShaderStage::Fragment, BindingType::ReadOnlyStorageBuffer}});
       BindGroupRef bg = *r.device->create_bind_group({"test.bg", bgl, {{0, positions}, {1, colors}}});
       Rig::PipelineOptions o;
       o.groups = {bgl};
       o.vertex_input = false;
       RenderPipelineRef pipe = r.pipeline(R"(
layout(std430, binding = 0) readonly buffer Corners { vec4 corners[]; };
layout(std430, binding = 1) readonly buffer Tint { vec4 tint; };
#ifdef QUARLO_VERTEX
void vs_main() { gl_Position = vec4(corners[gl_VertexID].xy, 0.5, 1.0); }
#endif
#ifdef QUARLO_FRAGMENT
layout(location = 0) out vec4 color;
void fs_main() { color = tint; }
#endif
)", o);
       TextureRef target = r.texture(2, 2);
       CommandEncoder e = r.device->create_command_encoder("test.frame");
       RenderPassEncoder p = e.begin_render_pass(pass_into(target));
       p.set_pipeline(pipe);
       p.set_bind_group(0, bg);
       p.draw(6);
       p.end();
       r.device->submit({e.finish()});
       w = 2;
       probes = {{0, 0, {0, 0, 255, 255}}, {1, 1, {0, 0, 255, 255}}};
       return r.read(target);
     }},
    {"msaa_4x_resolve",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       TextureRef ms = r.texture(4, 4, TextureFormat::Rgba8Unorm, 4);
       TextureRef resolved = r.texture(4, 4);
       Rig::PipelineOptions o;
       o.samples = 4;
       RenderPipelineRef pipe = r.pipeline(std::string(kQuadVertex) + kUniformColor, [&] {
         o.groups = {r.layout({{0, ShaderStage::Fragment, BindingType::UniformBuffer}})};
         return o;
       }());
       BindGroupRef bg = *r.device->create_bind_group({"test.bg", o.groups[0], {{0, uniform_with(r, {1, 1, 1, 1})}}});
       // The lower-left half-plane below the diagonal from (-1, 1) to (1, -1): pixels on it are partly covered.
       std::vector<Vertex> tri = {{-1, 1, 0.5f, 0, 0}, {-1, -1, 0.5f, 0, 0}, {1, -1, 0.5f, 0, 0}};
       BufferRef vb = r.buffer(BufferUsage::Vertex, as_bytes(tri));
       CommandEncoder e = r.device->create_command_encoder("test.frame");
       RenderPassDesc d;
       d.color_attachments.push_back({ms->create_view({}), resolved->create_view({}), LoadOp::Clear, StoreOp::Discard, {0, 0, 0, 1}});
       RenderPassEncoder p = e.begin_render_pass(d);
       p.set_pipeline(pipe);
       p.set_bind_group(0, bg);
       p.set_vertex_buffer(0, vb);
       p.draw(3);
       p.end();
       r.device->submit({e.finish()});
       std::vector<uint8_t> px = r.read(resolved);
       w = 4;
       Rgba edge = pixel(px, 4, 1, 1);  // the diagonal runs through this pixel's centre
       EXPECT_GT(edge[0], 0);
       EXPECT_LT(edge[0], 255);
       probes = {{0, 3, {255, 255, 255, 255}}, {3, 0, {0, 0, 0, 255}}};
       return px;
     }},
    {"reverse_z_keeps_the_nearer_quad_in_either_order",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       TextureRef target = r.texture(2, 1);
       TextureRef depth = r.texture(2, 1, TextureFormat::Depth32Float);
       BindGroupLayoutRef bgl = r.layout({{0, ShaderStage::Fragment, BindingType::UniformBuffer, true}});
       std::vector<float> slots(128, 0.0f);
       slots[0] = 1, slots[3] = 1;    // far: red
       slots[66] = 1, slots[67] = 1;  // near: blue
       BindGroupRef bg = *r.device->create_bind_group({"test.bg", bgl, {{0, uniform_with(r, slots), 0, 16}}});
       Rig::PipelineOptions o;
       o.groups = {bgl};
       o.depth = DepthStencilState{TextureFormat::Depth32Float, true, CompareFunction::Greater};
       RenderPipelineRef pipe = r.pipeline(std::string(kQuadVertex) + kUniformColor, o);
       // Left pixel: far then near; right pixel: near then far. Nearer is the larger depth.
       std::vector<Vertex> v;
       for (auto [x0, z] : {std::pair{-1.0f, 0.2f}, {-1.0f, 0.8f}, {0.0f, 0.8f}, {0.0f, 0.2f}}) {
         std::vector<Vertex> q = quad(x0, -1, x0 + 1, 1, z);
         v.insert(v.end(), q.begin(), q.end());
       }
       BufferRef vb = r.buffer(BufferUsage::Vertex, as_bytes(v));
       CommandEncoder e = r.device->create_command_encoder("test.frame");
       RenderPassDesc d = pass_into(target);
       d.depth_attachment = RenderPassDepthAttachment{depth->create_view({}), LoadOp::Clear, StoreOp::Store, 0.0f};
       RenderPassEncoder p = e.begin_render_pass(d);
       p.set_pipeline(pipe);
       p.set_vertex_buffer(0, vb);
       uint32_t offsets[] = {0, 256, 256, 0};
       for (uint32_t i = 0; i < 4; ++i) {
         p.set_bind_group(0, bg, {offsets[i]});
         p.draw(6, 1, i * 6);
       }
       p.end();
       r.device->submit({e.finish()});
       w = 2;
       probes = {{0, 0, {0, 0, 255, 255}}, {1, 0, {0, 0, 255, 255}}};
       return r.read(target);
     }},
    {"depth_only_pass_read_through_the_compare_sampler",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       TextureRef depth = r.texture(2, 1, TextureFormat::Depth32Float);
       Rig::PipelineOptions only;
       only.fragment = false;
       only.depth = DepthStencilState{TextureFormat::Depth32Float, true, CompareFunction::LessEqual};
       RenderPipelineRef writer = r.pipeline(kQuadVertex, only);
       BufferRef vb = r.buffer(BufferUsage::Vertex, as_bytes(quad(-1, -1, 0, 1, 0.5f)));
       CommandEncoder e = r.device->create_command_encoder("test.shadow");
       RenderPassDesc d;
       d.depth_attachment = RenderPassDepthAttachment{depth->create_view({}), LoadOp::Clear, StoreOp::Store, 1.0f};
       RenderPassEncoder p = e.begin_render_pass(d);
       p.set_pipeline(writer);
       p.set_vertex_buffer(0, vb);
       p.draw(6);
       p.end();
       r.device->submit({e.finish()});

       SamplerDesc sd;
       sd.label = "test.compare";
       sd.compare = CompareFunction::LessEqual;
       BindGroupLayoutRef bgl = r.layout({{0, ShaderStage::Fragment, BindingType::ComparisonSampler},
                                          {1, ShaderStage::Fragment, BindingType::DepthTexture, false, false, 0}});
       BindGroupRef bg = *r.device->create_bind_group(
           {"test.bg", bgl, {{0, nullptr, 0, 0, r.device->create_sampler(sd)}, {1, nullptr, 0, 0, nullptr, depth->create_view({})}}});
       TextureRef target = r.texture(2, 1);
       draw(r, target, r.pipeline(std::string(kQuadVertex) + R"(
layout(binding = 1) uniform sampler2DShadow shadow_map;
#ifdef QUARLO_FRAGMENT
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void fs_main() { color = vec4(vec3(texture(shadow_map, vec3(uv, 0.7))), 1.0); }
#endif
)", {{bgl}}), quad(-1, -1, 1, 1), {{bg, {}}});
       w = 2;
       probes = {{0, 0, {0, 0, 0, 255}}, {1, 0, {255, 255, 255, 255}}};
       return r.read(target);
     }},
    {"pitch_256_copy_keeps_rows_apart",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       TextureRef t = r.texture(3, 2);
       std::vector<uint8_t> texels(24);
       for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i + 1);
       r.upload(t, texels);
       BufferRef b = r.device->create_buffer({"test.readback", 512, BufferUsage::MapRead | BufferUsage::CopyDst});
       CommandEncoder e = r.device->create_command_encoder("test.copy");
       e.copy_texture_to_buffer({t, 0, 0, 0}, b, {0, 256, 2}, {3, 2});
       r.device->submit({e.finish()});
       bool done = false;
       r.device->map_read_async(b, 0, 512, [&](MapStatus s) { done = s == MapStatus::Success; });
       EXPECT_FALSE(done);  // only a poll completes a map
       r.device->poll(true);
       EXPECT_TRUE(done);
       std::vector<uint8_t> rows(b->mapped.begin(), b->mapped.begin() + 12);
       rows.insert(rows.end(), b->mapped.begin() + 256, b->mapped.begin() + 268);
       w = 3;
       probes = {{0, 0, {1, 2, 3, 4}}, {2, 0, {9, 10, 11, 12}}, {0, 1, {13, 14, 15, 16}}, {2, 1, {21, 22, 23, 24}}};
       return rows;
     }},
    {"indexed_draws_in_a_row_draw_each_its_own_range",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       // Four strips of two pixels, four vertices each; the indices cover strips 0-2. A row of indexed
       // draws goes to the driver as one multi-draw: strip 0 by its indices, strip 1 by a first index,
       // strip 3 by strip 0's indices and a base vertex. Strip 2 is in the index range but never drawn.
       std::vector<Vertex> v;
       std::vector<uint32_t> indices;
       for (uint32_t s = 0; s < 4; ++s) {
         float x0 = -1.0f + 0.5f * static_cast<float>(s), x1 = x0 + 0.5f;
         for (Vertex c : {Vertex{x0, -1, 0.5f, 0, 0}, {x1, -1, 0.5f, 1, 0}, {x1, 1, 0.5f, 1, 1}, {x0, 1, 0.5f, 0, 1}})
           v.push_back(c);
         if (s < 3)
           for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(s * 4 + k);
       }
       BufferRef vb = r.buffer(BufferUsage::Vertex, as_bytes(v));
       BufferRef ib = r.buffer(BufferUsage::Index, as_bytes(indices));
       TextureRef target = r.texture(8, 1);
       CommandEncoder e = r.device->create_command_encoder("test.frame");
       RenderPassEncoder p = e.begin_render_pass(pass_into(target));
       p.set_pipeline(r.pipeline(std::string(kQuadVertex) + kFixedColor, {}));
       p.set_vertex_buffer(0, vb);
       p.set_index_buffer(ib, IndexFormat::Uint32);
       p.draw_indexed(6, 1, 0, 0, 0);
       p.draw_indexed(6, 1, 6, 0, 0);
       p.draw_indexed(6, 1, 0, 12, 0);
       p.end();
       r.device->submit({e.finish()});
       w = 8;
       const Rgba drawn{255, 128, 0, 128}, clear{0, 0, 0, 255};
       for (uint32_t x = 0; x < 8; ++x) probes.push_back({x, 0, x == 4 || x == 5 ? clear : drawn, 1});
       return r.read(target);
     }},
    {"uniform_written_after_recording_is_drawn",
     [](Rig& r, uint32_t& w, std::vector<Probe>& probes) {
       BufferRef ub = uniform_with(r, {1, 0, 0, 1});
       BindGroupLayoutRef bgl = r.layout({{0, ShaderStage::Fragment, BindingType::UniformBuffer}});
       BindGroupRef bg = *r.device->create_bind_group({"test.bg", bgl, {{0, ub}}});
       TextureRef target = r.texture(1, 1);
       RenderPipelineRef pipe = r.pipeline(std::string(kQuadVertex) + kUniformColor, {{bgl}});
       BufferRef vb = r.buffer(BufferUsage::Vertex, as_bytes(quad(-1, -1, 1, 1)));
       CommandEncoder e = r.device->create_command_encoder("test.frame");
       RenderPassEncoder p = e.begin_render_pass(pass_into(target));
       p.set_pipeline(pipe);
       p.set_bind_group(0, bg);
       p.set_vertex_buffer(0, vb);
       p.draw(6);
       p.end();
       CommandBuffer recorded = e.finish();
       std::vector<float> green = {0, 1, 0, 1};
       r.device->write_buffer(*ub, 0, as_bytes(green));
       r.device->submit({std::move(recorded)});
       w = 1;
       probes = {{0, 0, {0, 255, 0, 255}}};
       return r.read(target);
     }},
};

TEST(GpuPixels, DrawnPixelsReadBack) {
  Rig r = Rig::make();
  log::ScopedCapture capture;
  for (const PixelCase& c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t width = 0;
    std::vector<Probe> probes;
    std::vector<uint8_t> px = c.run(r, width, probes);
    for (const Probe& p : probes) {
      Rgba got = pixel(px, width, p.x, p.y);
      for (int ch = 0; ch < 4; ++ch)
        EXPECT_NEAR(got[ch], p.want[ch], p.tolerance) << "pixel (" << p.x << ", " << p.y << ") channel " << ch;
    }
  }
  for (const std::string& m : capture.messages()) EXPECT_EQ(m.find("[gpu] GL: "), std::string::npos) << m;
}

// One read-back buffer used again and again, as a recording's ring does: each map holds the latest
// copy's bytes at the asked offset, never an earlier frame's.
TEST(GpuPixels, AReadBackBufferMappedAgainHoldsTheLatestCopy) {
  Rig r = Rig::make();
  TextureRef t = r.texture(1, 1);
  BufferRef b = r.device->create_buffer({"test.readback", 512, BufferUsage::MapRead | BufferUsage::CopyDst});
  for (uint8_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<uint8_t> texel{round, uint8_t(round * 2), uint8_t(round * 3), 255};
    r.upload(t, texel);
    CommandEncoder e = r.device->create_command_encoder("test.copy");
    e.copy_texture_to_buffer({t, 0, 0, 0}, b, {256, 256, 1}, {1, 1});
    r.device->submit({e.finish()});
    bool done = false;
    r.device->map_read_async(b, 256, 4, [&](MapStatus s) { done = s == MapStatus::Success; });
    EXPECT_TRUE(r.device->poll(true));
    ASSERT_TRUE(done);
    EXPECT_EQ(b->mapped, texel);
    b->unmap();
  }
}

TEST(GpuDevice, ShaderErrorsNameTheModuleLabel) {
  Rig r = Rig::make();
  log::ScopedCapture capture;
  struct Case {
    const char* name;
    std::string vertex, fragment;
    const char* want;
  } cases[] = {
      {"compile", "void vs_main() { gl_Position = nope; }", "void fs_main() {}", "shader module 'quarlo.broken.vs' (vertex stage, entry vs_main) does not compile: "},
      {"link", "layout(location = 0) out vec3 a; void vs_main() { a = vec3(0); gl_Position = vec4(0); }",
       "layout(location = 0) in vec4 a; layout(location = 0) out vec4 c; void fs_main() { c = a; }",
       "shader module 'quarlo.broken.fs' does not link (pipeline 'quarlo.broken.pipe'): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderPipelineDesc d;
    d.label = "quarlo.broken.pipe";
    d.layout = r.device->create_pipeline_layout({});
    d.vertex = {r.device->create_shader_module({"quarlo.broken.vs", c.vertex}), "vs_main", {}};
    d.fragment = FragmentState{r.device->create_shader_module({"quarlo.broken.fs", c.fragment}), "fs_main",
                               {{TextureFormat::Rgba8Unorm}}};
    Result<RenderPipelineRef> p = r.device->create_render_pipeline(d);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().rfind(c.want, 0), 0u) << p.error();
    EXPECT_GT(p.error().size(), std::string(c.want).size()) << "the driver's log follows";
    EXPECT_TRUE(capture.contains(c.want));
  }
}

TEST(GpuDevice, LimitsErrorsAndRefusals) {
  Rig r = Rig::make();
  const Limits& l = r.device->limits();
  EXPECT_GE(l.max_texture_dimension_2d, 8192u);
  EXPECT_GE(l.max_anisotropy, 8u);
  std::vector<uint32_t> counts = r.device->sample_counts(TextureFormat::Rgba8Unorm);
  EXPECT_EQ(counts.front(), 1u);
  EXPECT_NE(std::find(counts.begin(), counts.end(), 4u), counts.end());

  TextureDesc big;
  big.label = "quarlo.texture";
  big.width = l.max_texture_dimension_2d + 1;
  Result<TextureRef> refused = r.device->create_texture(big);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find(std::to_string(big.width)), std::string::npos) << refused.error();

  // A driver error reaches the log; nothing is silent.
  log::ScopedCapture capture;
  glBindBuffer(GL_ARRAY_BUFFER, 987654);
  EXPECT_TRUE(capture.contains("[gpu] GL: ")) << "no GL error line";
}

// A write in place reaches the buffer as a queue write of the same bytes does: only its range changes,
// on the driver's own storage (a CopyDst buffer) and through the staging list (a buffer without it).
TEST(GpuDevice, WriteInPlaceChangesOnlyItsRange) {
  Rig r = Rig::make();
  for (uint32_t usage : {BufferUsage::CopySrc | BufferUsage::CopyDst, uint32_t{BufferUsage::CopySrc}}) {
    SCOPED_TRACE(usage);
    BufferRef b = r.device->create_buffer({"test.buffer", 12, usage});
    const std::vector<uint8_t> before = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    r.device->write_buffer(*b, 0, before);
    r.device->write_buffer_in_place(*b, 4, 4, [](std::span<uint8_t> bytes) {
      ASSERT_EQ(bytes.size(), 4u);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(100 + i);
    });
    BufferRef back = r.device->create_buffer({"test.readback", 12, BufferUsage::MapRead | BufferUsage::CopyDst});
    CommandEncoder e = r.device->create_command_encoder("test.copy");
    e.copy_buffer_to_buffer(b, 0, back, 0, 12);
    r.device->submit({e.finish()});
    bool done = false;
    r.device->map_read_async(back, 0, 12, [&](MapStatus s) { done = s == MapStatus::Success; });
    r.device->poll(true);
    ASSERT_TRUE(done);
    EXPECT_EQ(back->mapped, (std::vector<uint8_t>{1, 2, 3, 4, 100, 101, 102, 103, 9, 10, 11, 12}));
  }
}

// Storage the driver cannot give (a petabyte: more than any address space holds) is seen when the
// buffer is made: the buffer is marked and logged with its size, and never used as if it had storage:
// a copy into it is skipped, a map of it fails, a draw reading it is skipped, and the device goes on.
TEST(GpuDevice, ABufferWithoutStorageIsNeverUsed) {
  Rig r = Rig::make();
  log::ScopedCapture capture;
  const uint64_t huge = uint64_t{1} << 50;
  BufferRef readback = r.device->create_buffer({"test.huge", huge, BufferUsage::MapRead | BufferUsage::CopyDst});
  ASSERT_FALSE(readback->made);
  EXPECT_TRUE(capture.contains("[gpu] buffer 'test.huge' of 1125899906842624 bytes could not be made: the driver is "
                               "out of memory"));
  TextureRef source = r.texture(1, 1);
  CommandEncoder copy = r.device->create_command_encoder("test.copy");
  copy.copy_texture_to_buffer({source, 0, 0, 0}, readback, {0, 256, 1}, {1, 1});
  r.device->submit({copy.finish()});
  std::optional<MapStatus> status;
  r.device->map_read_async(readback, 0, 256, [&](MapStatus s) { status = s; });
  EXPECT_TRUE(r.device->poll(true));
  EXPECT_EQ(status, MapStatus::Error);
  EXPECT_TRUE(readback->mapped.empty());

  BufferRef vertices = r.device->create_buffer({"test.huge.vb", huge, BufferUsage::Vertex | BufferUsage::CopyDst});
  ASSERT_FALSE(vertices->made);
  r.device->write_buffer(*vertices, 0, as_bytes(quad(-1, -1, 1, 1)));
  TextureRef target = r.texture(2, 2);
  CommandEncoder e = r.device->create_command_encoder("test.frame");
  RenderPassEncoder p = e.begin_render_pass(pass_into(target, {0, 0, 1, 1}));
  p.set_pipeline(r.pipeline(std::string(kQuadVertex) + kFixedColor, {}));
  p.set_vertex_buffer(0, vertices);
  p.draw(6);
  p.end();
  r.device->submit({e.finish()});
  EXPECT_EQ(pixel(r.read(target), 2, 1, 1), (Rgba{0, 0, 255, 255})) << "the draw was skipped: the clear stays";
}

}  // namespace
}  // namespace quarlo::gpu
