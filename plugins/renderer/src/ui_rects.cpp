// ui_rects.cpp: the UI instances and their two renderers. Commands are in the frame's units; the
// frame view (scale s, offset o when enabled) places them: bounds x s + o, radii, widths and sigma x s.
// Colours, stops, angle and geometry pass unchanged; the shaders do all the shape maths.
#include "ui_rects.h"

#include <cmath>
#include <string>

#include "quarlo/core/check.h"
#include "quarlo/log/log.h"
#include "shaders_2d.h"

namespace quarlo::renderer {
namespace {

struct ViewMap {
  float s = 1, ox = 0, oy = 0;
  explicit ViewMap(const render::FrameView& v) {
    if (v.enabled) s = v.scale, ox = v.offset_x, oy = v.offset_y;
  }
  Vec4 bounds(const render::RectF& r) const { return {r.x * s + ox, r.y * s + oy, r.w * s, r.h * s}; }
  Vec4 scaled(const std::array<float, 4>& v) const { return {v[0] * s, v[1] * s, v[2] * s, v[3] * s}; }
};

float gradient_kind(uint8_t kind) {
  if (kind == static_cast<uint8_t>(render::GradientKind::None)) return 0.0f;
  if (kind == static_cast<uint8_t>(render::GradientKind::Linear)) return 1.0f;
  return 2.0f;
}

UiRenderer make_ui_renderer(gpu::Device& device, gpu::TextureFormat format, const gpu::BufferRef& screen,
                            const std::string& name, const char* instance_label, const std::string& text,
                            uint32_t vectors, uint32_t capacity) {
  gpu::ShaderModuleRef module = device.create_shader_module({"quarlo." + name, text});
  Result<gpu::BindGroupLayoutRef> layout = device.create_bind_group_layout(
      {"quarlo." + name + ".bgl", {{0, gpu::ShaderStage::Vertex, gpu::BindingType::UniformBuffer}}});
  QUARLO_CHECK(layout.ok(), "the UI bind group layout is well formed");
  gpu::BindGroupEntry screen_entry;
  screen_entry.binding = 0;
  screen_entry.buffer = screen;
  Result<gpu::BindGroupRef> group = device.create_bind_group({"quarlo." + name + ".bg", *layout, {screen_entry}});
  QUARLO_CHECK(group.ok(), "the UI bind group matches its layout");
  gpu::RenderPipelineDesc d;
  d.label = "quarlo." + name + ".pipe";
  d.layout = device.create_pipeline_layout({"quarlo." + name + ".pl", {*layout}});
  gpu::VertexBufferLayout instance{uint64_t{vectors} * 16, gpu::VertexStepMode::Instance, {}};
  for (uint32_t i = 0; i < vectors; ++i) instance.attributes.push_back({gpu::VertexFormat::Float32x4, uint64_t{i} * 16, i});
  d.vertex = {module, "vs", {instance}};
  d.fragment = gpu::FragmentState{module, "fs", {{format, gpu::alpha_blending(), 0xF}}};
  d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
  Result<gpu::RenderPipelineRef> pipe = device.create_render_pipeline(d);
  if (!pipe) QLOG(Error, "quarlo_plugin_renderer", "[renderer] {}", pipe.error());
  QUARLO_CHECK(pipe.ok(), "the UI shaders compile and link");
  UiRenderer r;
  r.pipeline = *pipe;
  r.bind_group = *group;
  r.capacity = capacity;
  r.stride = vectors * 16;
  r.instance_label = instance_label;
  r.instances = device.create_buffer(
      {r.instance_label, uint64_t{capacity} * r.stride, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  return r;
}

}  // namespace

UiShadowInstance UiShadowInstance::from_cmd(const render::UiShadowCmd& c, const render::FrameView& view) {
  ViewMap m(view);
  float sigma = c.sigma > 0 ? c.sigma : 0.0f;  // NaN and negatives: a hard shadow
  return {m.bounds(c.bounds), c.color, m.scaled(c.corner_radii), {sigma * m.s, 0, 0, 0}};
}

UiQuadInstance UiQuadInstance::from_cmd(const render::UiQuadCmd& c, const render::FrameView& view) {
  ViewMap m(view);
  const render::UiGradient& g = c.gradient;
  UiQuadInstance i;
  i.bounds = m.bounds(c.bounds);
  i.background = c.background;
  i.border_color = c.border_color;
  i.corner_radii = m.scaled(c.corner_radii);
  i.border_widths = m.scaled(c.border_widths);
  i.gradient = {gradient_kind(g.kind), g.angle, g.stop0, g.stop1};
  i.gradient_geom = {g.center.x, g.center.y, g.radius.x, g.radius.y};
  i.gradient_color0 = g.color0;
  i.gradient_color1 = g.color1;
  return i;
}

void UiRenderer::upload(gpu::Device& device, std::span<const uint8_t> bytes, uint32_t count) {
  if (count == 0) return;
  if (capacity < count) {
    while (capacity < count) capacity *= 2;
    instances = device.create_buffer(
        {instance_label, uint64_t{capacity} * stride, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  }
  device.write_buffer(*instances, 0, bytes);
}

void UiRenderer::draw(gpu::RenderPassEncoder& pass, uint32_t first, uint32_t count) const {
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, bind_group);
  pass.set_vertex_buffer(0, instances, uint64_t{first} * stride);
  pass.draw(4, count, 0, 0);
}

UiRenderer make_ui_shadows(gpu::Device& device, gpu::TextureFormat format, const gpu::BufferRef& screen) {
  return make_ui_renderer(device, format, screen, "ui_shadow", "quarlo.ui_shadow.instances", ui_shadow_shader_text(), 4, 64);
}

UiRenderer make_ui_quads(gpu::Device& device, gpu::TextureFormat format, const gpu::BufferRef& screen) {
  return make_ui_renderer(device, format, screen, "ui_quad", "quarlo.ui_quad.instances", ui_quad_shader_text(), 9, 256);
}

}  // namespace quarlo::renderer
