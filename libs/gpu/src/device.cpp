// device.cpp: the device's checks that need no driver: bind group layouts, bind groups against their
// layout, shader modules and pipeline layouts, and the blend presets.
#include "quarlo/gpu/device.h"

#include <fmt/format.h>

#include <algorithm>

namespace quarlo::gpu {
namespace {

bool is_buffer(BindingType t) { return t == BindingType::UniformBuffer || t == BindingType::ReadOnlyStorageBuffer; }
bool is_sampler(BindingType t) { return t == BindingType::Sampler || t == BindingType::ComparisonSampler; }
bool is_texture(BindingType t) { return t == BindingType::FloatTexture || t == BindingType::DepthTexture; }

}  // namespace

BlendState alpha_blending() {
  return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
          {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
}

BlendState additive_blending() {
  return {{BlendFactor::SrcAlpha, BlendFactor::One, BlendOperation::Add},
          {BlendFactor::One, BlendFactor::One, BlendOperation::Add}};
}

uint32_t bytes_per_texel(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba16Float: return 8;
    case TextureFormat::Depth32Float: return 0;
    default: return 4;
  }
}

void Device::write_buffer_in_place(const Buffer& buffer, uint64_t offset, uint64_t size,
                                   const std::function<void(std::span<uint8_t>)>& fill) {
  std::vector<uint8_t> bytes(size);
  fill(bytes);
  write_buffer(buffer, offset, bytes);
}

Result<BindGroupLayoutRef> Device::create_bind_group_layout(BindGroupLayoutDesc desc) {
  std::sort(desc.entries.begin(), desc.entries.end(),
            [](const BindGroupLayoutEntry& a, const BindGroupLayoutEntry& b) { return a.binding < b.binding; });
  auto layout = std::make_shared<BindGroupLayout>();
  for (size_t i = 0; i < desc.entries.size(); ++i) {
    const BindGroupLayoutEntry& e = desc.entries[i];
    if (e.binding >= kBindingsPerGroup)
      return err(fmt::format("bind group layout '{}': binding {} is beyond the {} a group holds", desc.label, e.binding,
                             kBindingsPerGroup));
    if (i > 0 && desc.entries[i - 1].binding == e.binding)
      return err(fmt::format("bind group layout '{}': binding {} appears twice", desc.label, e.binding));
    if (e.has_dynamic_offset) ++layout->dynamic_count;
  }
  for (const BindGroupLayoutEntry& e : desc.entries) {
    if (!is_texture(e.type)) continue;
    auto s = std::find_if(desc.entries.begin(), desc.entries.end(),
                          [&](const BindGroupLayoutEntry& o) { return o.binding == e.sampler_binding; });
    if (s == desc.entries.end() || !is_sampler(s->type))
      return err(fmt::format("bind group layout '{}': texture binding {} names sampler binding {}, which is no sampler",
                             desc.label, e.binding, e.sampler_binding));
  }
  layout->desc = std::move(desc);
  return BindGroupLayoutRef(std::move(layout));
}

PipelineLayoutRef Device::create_pipeline_layout(PipelineLayoutDesc desc) {
  QUARLO_CHECK(desc.bind_group_layouts.size() <= kMaxBindGroups, "too many bind groups in a pipeline layout");
  return std::make_shared<PipelineLayout>(PipelineLayout{std::move(desc)});
}

Result<BindGroupRef> Device::create_bind_group(BindGroupDesc desc) {
  if (!desc.layout) return err(fmt::format("bind group '{}': no layout", desc.label));
  std::vector<BindGroupEntry> sorted;
  for (const BindGroupLayoutEntry& le : desc.layout->desc.entries) {
    auto e = std::find_if(desc.entries.begin(), desc.entries.end(),
                          [&](const BindGroupEntry& x) { return x.binding == le.binding; });
    bool fits = e != desc.entries.end() &&
                ((is_buffer(le.type) && e->buffer) || (is_sampler(le.type) && e->sampler) ||
                 (is_texture(le.type) && e->view));
    if (!fits) return err(fmt::format("bind group '{}': binding {} is missing or of the wrong kind", desc.label, le.binding));
    if (is_buffer(le.type) && e->offset + e->size > e->buffer->desc.size)
      return err(fmt::format("bind group '{}': binding {} reaches past its buffer's {} bytes", desc.label, le.binding,
                             e->buffer->desc.size));
    if (le.type == BindingType::ComparisonSampler && !e->sampler->desc.compare)
      return err(fmt::format("bind group '{}': binding {} wants a comparison sampler", desc.label, le.binding));
    sorted.push_back(*e);
  }
  desc.entries = std::move(sorted);
  return BindGroupRef(std::make_shared<BindGroup>(BindGroup{std::move(desc)}));
}

ShaderModuleRef Device::create_shader_module(ShaderModuleDesc desc) {
  return std::make_shared<ShaderModule>(ShaderModule{std::move(desc)});
}

}  // namespace quarlo::gpu
