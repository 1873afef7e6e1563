// world3d_materials.h: the material bind groups of the lit 3D pipelines (bind group 1): a sampler and
// the albedo, normal and rme textures of a MaterialDesc, cached by handles and sampler and remade
// when a texture's upload serial changes. One per renderer plugin; it outlives world renderers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <tuple>

#include "quarlo/gpu/device.h"
#include "quarlo/render/world3d.h"

namespace quarlo::renderer {

class TextureCache;

struct MaterialCacheId {
  TextureHandle albedo, normal, rme;
  bool pixel = false;  // the pixel sampler, else the smooth one
  bool sky = false;    // the sky's group: its smooth sampler filters without anisotropy

  static MaterialCacheId of(const render::MaterialDesc& m, const TextureCache& textures, bool sky = false);
  auto key() const {
    return std::make_tuple(albedo.index, albedo.generation, normal.index, normal.generation, rme.index, rme.generation,
                           pixel, sky);
  }
  friend bool operator<(const MaterialCacheId& a, const MaterialCacheId& b) { return a.key() < b.key(); }
  friend bool operator==(const MaterialCacheId& a, const MaterialCacheId& b) { return a.key() == b.key(); }
};

class Materials {
 public:
  static Materials make(gpu::Device& device);

  // Makes the material's bind group when the cache has none for its id or a texture's stamp changed.
  // `sky`: the group the sky samples its texture through. The sky reads mip level 0 along a heading
  // that wraps and spins round the zenith, where an anisotropic footprint taken from the screen
  // derivatives would reach into rows far below the one asked for (a driver may do so even for an
  // explicit level), so its smooth sampler has no anisotropy.
  void ensure(gpu::Device& device, const render::MaterialDesc& m, const TextureCache& textures, bool sky = false);
  // The cached bind group, or null; never makes one.
  gpu::BindGroupRef get(const render::MaterialDesc& m, const TextureCache& textures, bool sky = false) const;

  // Drops every bind group that names the texture, so a freed texture's GPU objects go with it.
  void forget(TextureHandle texture);

  const gpu::BindGroupLayoutRef& layout() const { return layout_; }
  size_t cached() const { return cache_.size(); }

 private:
  struct Entry {
    std::array<uint64_t, 3> stamps{};
    gpu::BindGroupRef group;
  };
  gpu::BindGroupLayoutRef layout_;
  gpu::SamplerRef smooth_, pixel_, sky_smooth_;
  gpu::TextureView white_, flat_, rme_;
  std::map<MaterialCacheId, Entry> cache_;
};

}  // namespace quarlo::renderer
