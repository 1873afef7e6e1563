// world3d_materials.cpp: the material layout, samplers, fallback textures and the bind group cache.
#include "world3d_materials.h"

#include "quarlo/core/check.h"
#include "texture_cache.h"

namespace quarlo::renderer {
namespace {

// Builds and caches the bind groups that join one sampler with three material textures. ensure
// derives an id from the handles and the sampler choice, compares the stored upload stamps with
// the current ones, and makes or replaces the group when they differ. get derives the same id but
// only looks it up, so ensure has to run first with the same material and sky flag. A texture that
// is not on the GPU counts as stamp 0 and is replaced by a one-texel fallback until its stamp
// changes.
gpu::TextureView one_texel(gpu::Device& device, const char* label, gpu::TextureFormat format,
                           std::array<uint8_t, 4> texel) {
  gpu::TextureDesc d;
  d.label = label;
  d.format = format;
  d.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst;
  Result<gpu::TextureRef> t = device.create_texture(d);
  QUARLO_CHECK(t.ok(), "a 1x1 texture is always possible");
  device.write_texture({*t, 0, 0, 0}, texel, {0, 4, 1}, {1, 1});
  return (*t)->create_view({});
}

gpu::SamplerRef repeat_sampler(gpu::Device& device, const char* label, gpu::FilterMode mag, uint16_t anisotropy) {
  gpu::SamplerDesc d;
  d.label = label;
  d.address_u = d.address_v = gpu::AddressMode::Repeat;
  d.mag_filter = mag;
  d.min_filter = gpu::FilterMode::Linear;
  d.mipmap_filter = gpu::FilterMode::Linear;
  d.anisotropy = anisotropy;
  return device.create_sampler(d);
}

// The texture's upload stamp; 0 while it is missing or not on the GPU. Read for every range of every
// draw, so it copies no view.
uint64_t stamp_of(const TextureCache& textures, TextureHandle h) {
  const TextureRecord* r = textures.get(h);
  return r && r->gpu ? r->gpu->upload_serial : 0;
}

// The texture's view, or the fallback while it is missing or not on the GPU.
gpu::TextureView view_of(const TextureCache& textures, TextureHandle h, bool srgb, const gpu::TextureView& fallback) {
  const TextureRecord* r = textures.get(h);
  if (!r || !r->gpu) return fallback;
  // A texture on the GPU can still have an empty view of the requested kind; that gives the
  // fallback too.
  const gpu::TextureView& v = srgb ? r->gpu->srgb_view : r->gpu->view;
  return v ? v : fallback;
}

}  // namespace

MaterialCacheId MaterialCacheId::of(const render::MaterialDesc& m, const TextureCache& textures, bool sky) {
  MaterialCacheId id{m.albedo, m.normal, m.rme, false, sky};
  switch (m.filter) {
    case render::MaterialFilter::Pixel: id.pixel = true; break;
    case render::MaterialFilter::Smooth: id.pixel = false; break;
    case render::MaterialFilter::Texture: {
      // The texture's own filter is resolved into the id here, so such a material shares an entry
      // with a Pixel one when the handles match and the albedo is Nearest. A missing albedo counts
      // as smooth; if it later appears as Nearest the id changes, and get finds nothing until
      // ensure runs again.
      const TextureRecord* r = textures.get(m.albedo);
      id.pixel = r && r->filter == TextureFilter::Nearest;
      break;
    }
  }
  return id;
}

Materials Materials::make(gpu::Device& device) {
  Materials m;
  std::vector<gpu::BindGroupLayoutEntry> entries = {{0, gpu::ShaderStage::Fragment, gpu::BindingType::Sampler}};
  for (uint32_t b = 1; b <= 3; ++b) {
    gpu::BindGroupLayoutEntry e{b, gpu::ShaderStage::Fragment, gpu::BindingType::FloatTexture};
    // All three textures name binding 0 as their sampler, so one sampler choice covers the whole
    // material.
    e.sampler_binding = 0;
    entries.push_back(e);
  }
  Result<gpu::BindGroupLayoutRef> layout = device.create_bind_group_layout({"quarlo.world3d.material.bgl", entries});
  QUARLO_CHECK(layout.ok(), "the material layout is well formed");
  m.layout_ = *layout;
  m.smooth_ = repeat_sampler(device, "quarlo.world3d.samp.smooth", gpu::FilterMode::Linear, 8);
  // Nearest applies to magnification alone: repeat_sampler fixes minification and mip filtering to
  // linear, so pixel textures are still smoothed when shrunk.
  m.pixel_ = repeat_sampler(device, "quarlo.world3d.samp.pixel", gpu::FilterMode::Nearest, 1);
  m.sky_smooth_ = repeat_sampler(device, "quarlo.world3d.samp.sky", gpu::FilterMode::Linear, 1);
  // The albedo fallback is sRGB because ensure asks for the sRGB view of the albedo; the other two
  // are read as linear data.
  m.white_ = one_texel(device, "quarlo.world3d.white", gpu::TextureFormat::Rgba8UnormSrgb, {255, 255, 255, 255});
  // Under the usual 2c - 1 decoding, 128 / 255 gives about 0.004 and 255 gives 1, a normal
  // pointing almost straight out of the surface.
  m.flat_ = one_texel(device, "quarlo.world3d.flat", gpu::TextureFormat::Rgba8Unorm, {128, 128, 255, 255});
  m.rme_ = one_texel(device, "quarlo.world3d.rme", gpu::TextureFormat::Rgba8Unorm, {204, 0, 0, 255});
  return m;
}

void Materials::ensure(gpu::Device& device, const render::MaterialDesc& m, const TextureCache& textures, bool sky) {
  MaterialCacheId id = MaterialCacheId::of(m, textures, sky);
  std::array<uint64_t, 3> stamps = {stamp_of(textures, m.albedo), stamp_of(textures, m.normal),
                                     stamp_of(textures, m.rme)};
  auto it = cache_.find(id);
  if (it != cache_.end() && it->second.stamps == stamps) return;
  gpu::BindGroupEntry e0, e1, e2, e3;
  e0.binding = 0;
  // The pixel sampler wins over the sky one, so the sky flag changes the sampler only for smooth
  // materials. The flag is still part of the id, so sky and mesh groups stay separate entries.
  e0.sampler = id.pixel ? pixel_ : id.sky ? sky_smooth_ : smooth_;
  e1.binding = 1;
  e1.view = view_of(textures, m.albedo, true, white_);
  e2.binding = 2;
  e2.view = view_of(textures, m.normal, false, flat_);
  e3.binding = 3;
  e3.view = view_of(textures, m.rme, false, rme_);
  Result<gpu::BindGroupRef> g = device.create_bind_group({"quarlo.world3d.material.bg", layout_, {e0, e1, e2, e3}});
  QUARLO_CHECK(g.ok(), "a material group matches the material layout");
  // Assigning under the same id replaces the stale group, so repeated uploads do not grow the
  // cache.
  cache_[id] = {stamps, *g};
}

void Materials::forget(TextureHandle texture) {
  // Every entry is scanned because the texture may sit in any of the three roles, while the map is
  // ordered by albedo first.
  std::erase_if(cache_, [&](const auto& entry) {
    const MaterialCacheId& id = entry.first;
    return id.albedo == texture || id.normal == texture || id.rme == texture;
  });
}

gpu::BindGroupRef Materials::get(const render::MaterialDesc& m, const TextureCache& textures, bool sky) const {
  auto it = cache_.find(MaterialCacheId::of(m, textures, sky));
  return it == cache_.end() ? nullptr : it->second.group;
}

}  // namespace quarlo::renderer
