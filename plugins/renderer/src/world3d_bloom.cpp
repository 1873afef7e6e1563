// world3d_bloom.cpp: the bloom chain. Every tap caps each channel at 256 and turns a tap with a
// negative or NaN channel black, so one bad pixel cannot spread; the first pass keeps only what lies
// above the threshold (brightness judged after exposure) and weighs its five boxes by 1 / (1 + luma)
// so a single hot pixel does not flicker.
#include "world3d_bloom.h"

#include <algorithm>
#include <cstring>

#include "quarlo/core/check.h"
#include "quarlo/log/log.h"
#include "world3d_gpu_stats.h"

namespace quarlo::renderer {
namespace {

constexpr std::string_view kBloom = R"(
#ifdef QUARLO_VERTEX
#define STAGE_IO out
#else
#define STAGE_IO in
#endif
layout(std140, binding = 2) uniform Params {
  vec2 texel;
  float threshold;
  float knee;
  float exposure;
  float first;
} params;
layout(location = 0) STAGE_IO vec2 v_uv;
#ifdef QUARLO_VERTEX
void vs() {
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1));
  v_uv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
  gl_Position = vec4(p, 0.0, 1.0);
}
#endif
#ifdef QUARLO_FRAGMENT
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 out_color;

vec3 tap(float dx, float dy) {
  vec3 c = textureLod(source, v_uv + params.texel * vec2(dx, dy), 0.0).rgb;
  if (!(c.r >= 0.0 && c.g >= 0.0 && c.b >= 0.0)) return vec3(0.0);
  return min(c, vec3(256.0));
}

vec3 prefilter(vec3 c) {
  vec3 e = c * params.exposure;
  float br = max(e.r, max(e.g, e.b));
  float k = max(params.knee, 0.0001);
  float soft = clamp(br - params.threshold + k, 0.0, 2.0 * k);
  soft = soft * soft / (4.0 * k);
  return c * (max(soft, br - params.threshold) / max(br, 0.0001));
}

float karis(vec3 c) { return 1.0 / (1.0 + dot(c, vec3(0.2126, 0.7152, 0.0722)) * params.exposure); }

void fs_down() {
  vec3 a = tap(-2.0, -2.0), b = tap(0.0, -2.0), c = tap(2.0, -2.0);
  vec3 d = tap(-2.0, 0.0), e = tap(0.0, 0.0), f = tap(2.0, 0.0);
  vec3 g = tap(-2.0, 2.0), h = tap(0.0, 2.0), i = tap(2.0, 2.0);
  vec3 j = tap(-1.0, -1.0), k = tap(1.0, -1.0), l = tap(-1.0, 1.0), m = tap(1.0, 1.0);
  if (params.first > 0.5) {
    vec3 boxes[5] = vec3[5]((j + k + l + m) * 0.25, (a + b + d + e) * 0.25, (b + c + e + f) * 0.25,
                            (d + e + g + h) * 0.25, (e + f + h + i) * 0.25);
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int n = 0; n < 5; ++n) {
      vec3 p = prefilter(boxes[n]);
      float w = karis(p) * (n == 0 ? 0.5 : 0.125);
      sum += p * w;
      weights += w;
    }
    out_color = vec4(sum / max(weights, 0.0001), 1.0);
  } else {
    out_color = vec4(e * 0.125 + (a + c + g + i) * 0.03125 + (b + d + f + h) * 0.0625 + (j + k + l + m) * 0.125, 1.0);
  }
}

void fs_up() {
  vec3 sum = tap(0.0, 0.0) * 4.0;
  sum += (tap(-1.0, 0.0) + tap(1.0, 0.0) + tap(0.0, -1.0) + tap(0.0, 1.0)) * 2.0;
  sum += tap(-1.0, -1.0) + tap(1.0, -1.0) + tap(-1.0, 1.0) + tap(1.0, 1.0);
  out_color = vec4(sum / 16.0, 1.0);
}
#endif
)";

gpu::RenderPipelineRef make_pipeline(gpu::Device& device, const gpu::ShaderModuleRef& module,
                                     const gpu::PipelineLayoutRef& layout, const char* label, const char* entry,
                                     std::optional<gpu::BlendState> blend) {
  gpu::RenderPipelineDesc d;
  d.label = label;
  d.layout = layout;
  d.vertex = {module, "vs", {}};
  d.fragment = gpu::FragmentState{module, entry, {{gpu::TextureFormat::Rgba16Float, blend, 0xF}}};
  Result<gpu::RenderPipelineRef> pipe = device.create_render_pipeline(d);
  if (!pipe) QLOG(Error, "quarlo_plugin_renderer", "[renderer] {}", pipe.error());
  QUARLO_CHECK(pipe.ok(), "the bloom shader compiles and links");
  return *pipe;
}

void put_params(std::vector<uint8_t>& out, uint32_t slot, RenderSize source, float threshold, float exposure,
                bool first) {
  float v[6] = {1.0f / static_cast<float>(source.width), 1.0f / static_cast<float>(source.height),
                std::max(threshold, 0.0f), std::max(0.5f * threshold, 0.05f), std::max(exposure, 0.0001f),
                first ? 1.0f : 0.0f};
  std::memcpy(out.data() + size_t{slot} * kBloomSlot, v, sizeof v);
}

}  // namespace

std::array<RenderSize, kBloomLevels> bloom_level_sizes(RenderSize render) {
  std::array<RenderSize, kBloomLevels> out;
  RenderSize s = render;
  for (RenderSize& l : out) {
    s = {std::max(s.width / 2, 1u), std::max(s.height / 2, 1u)};
    l = s;
  }
  return out;
}

float bloom_prefilter_weight(float brightness, float threshold, float exposure) {
  float br = brightness * std::max(exposure, 0.0001f);
  threshold = std::max(threshold, 0.0f);
  float k = std::max(std::max(0.5f * threshold, 0.05f), 0.0001f);
  float soft = std::clamp(br - threshold + k, 0.0f, 2 * k);
  soft = soft * soft / (4 * k);
  return std::max(soft, br - threshold) / std::max(br, 0.0001f);
}

BloomChain BloomChain::make(gpu::Device& device) {
  BloomChain b;
  gpu::BindGroupLayoutEntry tex{0, gpu::ShaderStage::Fragment, gpu::BindingType::FloatTexture};
  tex.sampler_binding = 1;
  gpu::BindGroupLayoutEntry params{2, gpu::ShaderStage::Fragment, gpu::BindingType::UniformBuffer};
  params.has_dynamic_offset = true;
  Result<gpu::BindGroupLayoutRef> layout = device.create_bind_group_layout(
      {"quarlo.world3d.bloom.bgl", {tex, {1, gpu::ShaderStage::Fragment, gpu::BindingType::Sampler}, params}});
  QUARLO_CHECK(layout.ok(), "the bloom layout is well formed");
  b.layout_ = *layout;
  gpu::ShaderModuleRef module = device.create_shader_module({"quarlo.world3d.bloom", std::string(kBloom)});
  gpu::PipelineLayoutRef pl = device.create_pipeline_layout({"quarlo.world3d.bloom.pl", {b.layout_}});
  b.down_ = make_pipeline(device, module, pl, "quarlo.world3d.bloom.down.pipe", "fs_down", std::nullopt);
  gpu::BlendState add{{gpu::BlendFactor::One, gpu::BlendFactor::One, gpu::BlendOperation::Add},
                      {gpu::BlendFactor::One, gpu::BlendFactor::Zero, gpu::BlendOperation::Add}};
  b.up_ = make_pipeline(device, module, pl, "quarlo.world3d.bloom.up.pipe", "fs_up", add);
  gpu::SamplerDesc s;
  s.label = "quarlo.world3d.bloom.samp";
  s.mag_filter = s.min_filter = gpu::FilterMode::Linear;
  b.sampler_ = device.create_sampler(s);
  b.params_ = device.create_buffer({"quarlo.world3d.bloom.params", 9 * kBloomSlot,
                                    gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  return b;
}

gpu::BindGroupRef BloomChain::group_over(gpu::Device& device, const gpu::TextureView& source) const {
  gpu::BindGroupEntry e0, e1, e2;
  e0.binding = 0;
  e0.view = source;
  e1.binding = 1;
  e1.sampler = sampler_;
  e2.binding = 2;
  e2.buffer = params_;
  e2.size = 32;
  Result<gpu::BindGroupRef> g = device.create_bind_group({"quarlo.world3d.bloom.bg", layout_, {e0, e1, e2}});
  QUARLO_CHECK(g.ok(), "the bloom group matches its layout");
  return *g;
}

void BloomChain::rebuild(gpu::Device& device, const gpu::TextureView& color, RenderSize render) {
  std::array<RenderSize, kBloomLevels> sizes = bloom_level_sizes(render);
  for (uint32_t i = 0; i < kBloomLevels; ++i) {
    gpu::TextureDesc d;
    d.label = "quarlo.world3d.bloom.level";
    d.width = sizes[i].width;
    d.height = sizes[i].height;
    d.format = gpu::TextureFormat::Rgba16Float;
    d.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding;
    Result<gpu::TextureRef> t = device.create_texture(d);
    QUARLO_CHECK(t.ok(), "bloom levels are smaller than the colour target");
    levels_[i] = {(*t)->create_view({}), sizes[i], {}, {}};
  }
  for (uint32_t i = 0; i < kBloomLevels; ++i) {
    levels_[i].down = group_over(device, i == 0 ? color : levels_[i - 1].view);
    if (i + 1 < kBloomLevels) levels_[i].up = group_over(device, levels_[i + 1].view);
  }
  built_ = true;
}

void BloomChain::run(gpu::Device& device, gpu::CommandEncoder& encoder, RenderSize render, float threshold,
                     float exposure, GpuStats* stats) const {
  if (!built_) return;
  std::vector<uint8_t> staging(9 * kBloomSlot, 0);
  for (uint32_t i = 0; i < kBloomLevels; ++i)
    put_params(staging, i, i == 0 ? render : levels_[i - 1].size, threshold, exposure, i == 0);
  for (uint32_t h = 0; h < 4; ++h) put_params(staging, 5 + h, levels_[4 - h].size, threshold, exposure, false);
  device.write_buffer(*params_, 0, staging);
  auto pass_over = [&](const Level& l, gpu::LoadOp load, std::optional<gpu::RenderPassTimestampWrites> writes) {
    gpu::RenderPassDesc d;
    d.label = "quarlo.world3d.bloom.pass";
    d.color_attachments.push_back({l.view, {}, load, gpu::StoreOp::Store, {0, 0, 0, 1}});
    d.timestamp_writes = std::move(writes);
    return encoder.begin_render_pass(std::move(d));
  };
  for (uint32_t i = 0; i < kBloomLevels; ++i) {
    gpu::RenderPassEncoder pass =
        pass_over(levels_[i], gpu::LoadOp::Clear, i == 0 && stats ? stats->pass_writes(1, true, false) : std::nullopt);
    pass.set_pipeline(down_);
    pass.set_bind_group(0, levels_[i].down, {kBloomSlot * i});
    pass.draw(3);
    pass.end();
  }
  for (uint32_t h = 0; h < 4; ++h) {
    const Level& l = levels_[3 - h];
    if (!l.up) continue;
    gpu::RenderPassEncoder pass =
        pass_over(l, gpu::LoadOp::Load, h == 3 && stats ? stats->pass_writes(1, false, true) : std::nullopt);
    pass.set_pipeline(up_);
    pass.set_bind_group(0, l.up, {kBloomSlot * (5 + h)});
    pass.draw(3);
    pass.end();
  }
  ++runs_;
}

}  // namespace quarlo::renderer
