// world3d_tonemap.cpp: the tonemap pass. GL samples each texture unit through one sampler, so the HDR
// image is bound with the smooth sampler and the pixel-sharp path reads it by texel fetch; the pixel
// sampler stays in the group for the layout's sake.
#include "world3d_tonemap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quarlo/core/check.h"
#include "quarlo/log/log.h"
#include "world3d_shaders.h"

namespace quarlo::renderer {
namespace {

// Draws the HDR image and its bloom into one rectangle of the target, with a single pipeline and a
// bind group of five entries. make builds the lasting objects; after it, rebind wraps the two
// given views in a group and prepare writes the uniform buffer which that group refers to, so
// those two can run in either order. draw then clears the target and records one triangle limited
// to the rectangle. tonemap_channel works out the curve for a single value on the CPU and touches
// no GPU state.
gpu::SamplerRef clamp_sampler(gpu::Device& device, const char* label, gpu::FilterMode filter) {
  gpu::SamplerDesc d;
  d.label = label;
  d.mag_filter = d.min_filter = filter;
  return device.create_sampler(d);
}

}  // namespace

std::array<uint8_t, kTonemapBytes> pack_tonemap(bool nearest, TonemapRect rect, float exposure, float strength) {
  // NaN already fails the comparison with 0, so isfinite is there to catch positive infinity.
  float e = (exposure > 0 && std::isfinite(exposure)) ? exposure : 1.0f;
  // The finite test has to come first: std::max(NaN, 0.0f) returns its first argument, the NaN. A
  // strength of -0.5 becomes 0.
  float s = std::isfinite(strength) ? std::max(strength, 0.0f) : 0.0f;
  // The order is the uniform's byte layout: the zero at index 3 puts the size at byte 16 and the
  // corner at byte 24.
  const float values[8] = {e,
                           s,
                           nearest ? 1.0f : 0.0f,
                           0,
                           static_cast<float>(std::max(rect.width, 1u)),
                           static_cast<float>(std::max(rect.height, 1u)),
                           static_cast<float>(rect.x),
                           static_cast<float>(rect.y)};
  std::array<uint8_t, kTonemapBytes> out{};
  // Eight floats are exactly kTonemapBytes; a ninth would write past the end of out unless the
  // constant grew too.
  std::memcpy(out.data(), values, sizeof values);
  return out;
}

float tonemap_channel(float hdr, float exposure) {
  float x = hdr * exposure;
  // For large x the ratio tends to 2.51 / 2.43, about 1.03, so the upper clamp is needed. With x =
  // 1 it is 2.54 / 3.16, about 0.804, which the next line encodes to about 0.908.
  float c = std::clamp(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
  // The straight segment near black takes 0 to 0, where the power branch would give -0.055.
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

TonemapPass TonemapPass::make(gpu::Device& device, gpu::TextureFormat surface_format) {
  TonemapPass t;
  constexpr uint32_t frag = gpu::ShaderStage::Fragment;
  gpu::BindGroupLayoutEntry hdr{0, frag, gpu::BindingType::FloatTexture}, bloom{1, frag, gpu::BindingType::FloatTexture};
  hdr.sampler_binding = bloom.sampler_binding = 2;
  Result<gpu::BindGroupLayoutRef> layout = device.create_bind_group_layout(
      {"quarlo.world3d.tonemap.bgl",
       {hdr, bloom, {2, frag, gpu::BindingType::Sampler}, {3, frag, gpu::BindingType::Sampler},
        {4, frag, gpu::BindingType::UniformBuffer}}});
  QUARLO_CHECK(layout.ok(), "the tonemap layout is well formed");
  t.layout_ = *layout;
  t.uniform_ = device.create_buffer(
      {"quarlo.world3d.tonemap.uniform", kTonemapBytes, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  t.smooth_ = clamp_sampler(device, "quarlo.world3d.tonemap.smooth", gpu::FilterMode::Linear);
  t.pixel_ = clamp_sampler(device, "quarlo.world3d.tonemap.pixel", gpu::FilterMode::Nearest);
  gpu::ShaderModuleRef module = device.create_shader_module({"quarlo.world3d.tonemap", std::string(tonemap_shader_text())});
  gpu::RenderPipelineDesc d;
  d.label = "quarlo.world3d.tonemap.pipe";
  d.layout = device.create_pipeline_layout({"quarlo.world3d.tonemap.pl", {t.layout_}});
  d.vertex = {module, "vs", {}};
  d.fragment = gpu::FragmentState{module, "fs", {{surface_format, std::nullopt, 0xF}}};
  Result<gpu::RenderPipelineRef> pipe = device.create_render_pipeline(d);
  // The check's message is fixed text, so the device's own error is logged before the check can
  // stop the program.
  if (!pipe) QLOG(Error, "quarlo_plugin_renderer", "[renderer] {}", pipe.error());
  QUARLO_CHECK(pipe.ok(), "the tonemap shader compiles and links");
  t.pipeline_ = *pipe;
  return t;
}

void TonemapPass::rebind(gpu::Device& device, const gpu::TextureView& hdr, const gpu::TextureView& bloom) {
  gpu::BindGroupEntry e[5];
  // Each entry's binding equals its index, matching bindings 0 to 4 of the layout built in make.
  for (uint32_t i = 0; i < 5; ++i) e[i].binding = i;
  e[0].view = hdr;
  e[1].view = bloom;
  e[2].sampler = smooth_;
  e[3].sampler = pixel_;
  e[4].buffer = uniform_;
  Result<gpu::BindGroupRef> g =
      device.create_bind_group({"quarlo.world3d.tonemap.bg", layout_, {e[0], e[1], e[2], e[3], e[4]}});
  QUARLO_CHECK(g.ok(), "the tonemap group matches its layout");
  group_ = *g;
}

void TonemapPass::prepare(gpu::Device& device, bool nearest, TonemapRect rect, float exposure, float strength) {
  device.write_buffer(*uniform_, 0, pack_tonemap(nearest, rect, exposure, strength));
}

void TonemapPass::draw(gpu::CommandEncoder& encoder, const gpu::TextureView& target, TonemapRect rect,
                       const std::array<float, 4>& bars,
                       std::optional<gpu::RenderPassTimestampWrites> writes) const {
  // This returns before the pass begins, so without a group the target is not even cleared.
  if (!group_) return;
  gpu::RenderPassDesc d;
  d.label = "quarlo.world3d.tonemap.pass";
  const gpu::Color clear{bars[0], bars[1], bars[2], bars[3]};
  // The clear covers the whole attachment whatever the scissor, which is how the area outside rect
  // gets the bar colour.
  d.color_attachments.push_back({target, {}, gpu::LoadOp::Clear, gpu::StoreOp::Store, clear});
  d.timestamp_writes = std::move(writes);
  gpu::RenderPassEncoder pass = encoder.begin_render_pass(std::move(d));
  // The same minimum of 1 as in pack_tonemap, so the viewport and the uniform agree on an empty
  // rectangle.
  const uint32_t w = std::max(rect.width, 1u), h = std::max(rect.height, 1u);
  pass.set_viewport(static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(w),
                    static_cast<float>(h), 0, 1);
  pass.set_scissor_rect(rect.x, rect.y, w, h);
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, group_);
  pass.draw(3);
  pass.end();
}

}  // namespace quarlo::renderer
