// batcher.cpp: making the 2D batcher. The order is the one its objects depend on: shader, screen
// buffer, samplers, layout, white texture and its bind group, pipelines, then the buffers and the UI
// renderers. A shader that does not build is a fault of this program, not of the game: it stops.
#include "batcher.h"

#include "quarlo/core/check.h"
#include "quarlo/log/log.h"
#include "shaders_2d.h"
#include "world3d_materials.h"
#include "world3d_renderer.h"

namespace quarlo::renderer {
namespace {

// Colour src x srcA + dst; the target's alpha stays as it was.
gpu::BlendState additive_keeping_alpha() {
  return {{gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::One, gpu::BlendOperation::Add},
          {gpu::BlendFactor::Zero, gpu::BlendFactor::One, gpu::BlendOperation::Add}};
}

gpu::SamplerRef make_sampler(gpu::Device& device, const char* label, gpu::FilterMode filter, gpu::FilterMode mip) {
  gpu::SamplerDesc d;
  d.label = label;
  d.mag_filter = d.min_filter = filter;
  d.mipmap_filter = mip;
  return device.create_sampler(d);
}

}  // namespace

uint32_t grown_quad_capacity(uint32_t capacity, uint32_t needed) {
  if (capacity == 0) capacity = 1;
  while (capacity < needed) capacity *= 2;
  return capacity;
}

Batcher Batcher::make(const GpuContext& gpu) {
  gpu::Device& device = *gpu.device;
  Batcher b;
  b.screen = device.create_buffer({"quarlo.screen", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  b.nearest = make_sampler(device, "quarlo.samp.nearest", gpu::FilterMode::Nearest, gpu::FilterMode::Nearest);
  b.linear = make_sampler(device, "quarlo.samp.linear", gpu::FilterMode::Linear, gpu::FilterMode::Nearest);
  b.trilinear = make_sampler(device, "quarlo.samp.trilinear", gpu::FilterMode::Linear, gpu::FilterMode::Linear);

  gpu::BindGroupLayoutEntry texture_entry{2, gpu::ShaderStage::Fragment, gpu::BindingType::FloatTexture};
  texture_entry.sampler_binding = 1;
  Result<gpu::BindGroupLayoutRef> layout = device.create_bind_group_layout(
      {"quarlo.sprite.bgl",
       {{0, gpu::ShaderStage::Vertex, gpu::BindingType::UniformBuffer},
        {1, gpu::ShaderStage::Fragment, gpu::BindingType::Sampler},
        texture_entry}});
  QUARLO_CHECK(layout.ok(), "the sprite bind group layout is well formed");
  b.layout = *layout;

  gpu::TextureDesc white;
  white.label = "quarlo.white";
  white.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst;
  Result<gpu::TextureRef> white_texture = device.create_texture(white);
  QUARLO_CHECK(white_texture.ok(), "a 1x1 texture is always possible");
  const uint8_t texel[4] = {255, 255, 255, 255};
  device.write_texture({*white_texture, 0, 0, 0}, texel, {0, 4, 1}, {1, 1});
  b.white = b.texture_bind_group(device, (*white_texture)->create_view({}), b.nearest, "quarlo.white.bg");

  gpu::PipelineLayoutRef pipeline_layout = device.create_pipeline_layout({"quarlo.sprite.pl", {b.layout}});
  gpu::VertexBufferLayout vertex{sizeof(SpriteVertex), gpu::VertexStepMode::Vertex,
                                 {{gpu::VertexFormat::Float32x2, 0, 0},
                                  {gpu::VertexFormat::Float32x2, 8, 1},
                                  {gpu::VertexFormat::Unorm8x4, 16, 2}}};
  const gpu::BlendState blends[2] = {gpu::alpha_blending(), additive_keeping_alpha()};
  const gpu::ShaderModuleRef modules[2] = {
      device.create_shader_module({"quarlo.sprite", sprite_shader_text(true)}),
      device.create_shader_module({"quarlo.sprite.untinted", sprite_shader_text(false)})};
  for (int i = 0; i < 4; ++i) {
    const gpu::ShaderModuleRef& module = modules[i / 2];
    gpu::RenderPipelineDesc d;
    d.label = "quarlo.sprite.pipe";
    d.layout = pipeline_layout;
    d.vertex = {module, "vs", {vertex}};
    d.fragment = gpu::FragmentState{module, "fs", {{gpu.surface_format, blends[i % 2], 0xF}}};
    Result<gpu::RenderPipelineRef> pipe = device.create_render_pipeline(d);
    if (!pipe) QLOG(Error, "quarlo_plugin_renderer", "[renderer] {}", pipe.error());
    QUARLO_CHECK(pipe.ok(), "the sprite shader compiles and links");
    b.sprite_pipelines[i] = *pipe;
  }

  b.make_sprite_buffers(device, kInitialQuadCapacity);
  b.ui_quads = make_ui_quads(device, gpu.surface_format, b.screen);
  b.ui_shadows = make_ui_shadows(device, gpu.surface_format, b.screen);
  b.materials = std::make_shared<Materials>(Materials::make(device));
  return b;
}

const gpu::SamplerRef& Batcher::sampler(SamplerKind kind) const {
  switch (kind) {
    case SamplerKind::Nearest: return nearest;
    case SamplerKind::Trilinear: return trilinear;
    case SamplerKind::Linear: break;
  }
  return linear;
}

void Batcher::ensure_quad_capacity(gpu::Device& device, uint32_t needed) {
  if (quad_capacity >= needed) return;
  make_sprite_buffers(device, grown_quad_capacity(quad_capacity, needed));
}

void Batcher::make_sprite_buffers(gpu::Device& device, uint32_t quads) {
  quad_capacity = quads;
  vertices = device.create_buffer({"quarlo.sprite.vb", uint64_t{quad_capacity} * 4 * sizeof(SpriteVertex),
                                   gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  indices = device.create_buffer(
      {"quarlo.sprite.ib", uint64_t{quad_capacity} * 6 * 4, gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
  device.write_buffer(*indices, 0, instance_bytes(sprite_quad_indices(quad_capacity)));
}

std::vector<uint32_t> sprite_quad_indices(uint32_t quads) {
  std::vector<uint32_t> list;
  list.reserve(size_t{quads} * 6);
  for (uint32_t q = 0; q < quads; ++q)
    for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) list.push_back(4 * q + k);
  return list;
}

gpu::BindGroupRef Batcher::texture_bind_group(gpu::Device& device, const gpu::TextureView& view,
                                              const gpu::SamplerRef& sampler, const char* label) const {
  gpu::BindGroupEntry s0, s1, s2;
  s0.binding = 0;
  s0.buffer = screen;
  s1.binding = 1;
  s1.sampler = sampler;
  s2.binding = 2;
  s2.view = view;
  Result<gpu::BindGroupRef> g = device.create_bind_group({label, layout, {s0, s1, s2}});
  QUARLO_CHECK(g.ok(), "a texture's 2D bind group matches the sprite layout");
  return *g;
}

}  // namespace quarlo::renderer
