// batcher.h: the 2D batcher's GPU state, made once on first need: the sprite pipelines, the 2D bind
// group layout, the Screen uniform, the samplers, the white texture, the sprite buffers and the UI
// renderers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu_access.h"
#include "quarlo/renderer/mips.h"
#include "ui_rects.h"

namespace quarlo::renderer {

class Materials;
struct World3dRenderer;

// 20 bytes: position (target pixels, top-left origin, y down), texture coordinate, tint bytes R, G, B, A.
struct SpriteVertex {
  float x = 0, y = 0;
  float u = 0, v = 0;
  std::array<uint8_t, 4> color{};
};
static_assert(sizeof(SpriteVertex) == 20, "the sprite vertex layout is fixed");

inline constexpr uint32_t kInitialQuadCapacity = 1024;

struct Batcher {
  // "quarlo.sprite.pipe": [alpha, additive], then the same without the tint (a batch all opaque white).
  std::array<gpu::RenderPipelineRef, 4> sprite_pipelines;
  std::shared_ptr<World3dRenderer> world;  // the world renderer of the tier it was built for; none before 3D
  std::shared_ptr<Materials> materials;    // the 3D material cache; outlives world renderers
  gpu::BindGroupLayoutRef layout;  // "quarlo.sprite.bgl": screen, sampler, texture
  gpu::BufferRef screen;           // "quarlo.screen": the Screen uniform, rewritten every frame
  gpu::SamplerRef nearest;         // "quarlo.samp.nearest"
  gpu::SamplerRef linear;          // "quarlo.samp.linear"
  gpu::SamplerRef trilinear;       // "quarlo.samp.trilinear"
  gpu::BindGroupRef white;         // "quarlo.white.bg": the screen, the nearest sampler, a 1x1 white texture
  gpu::BufferRef vertices;         // "quarlo.sprite.vb": quad_capacity x 4 vertices
  gpu::BufferRef indices;          // "quarlo.sprite.ib": sprite_quad_indices for quad_capacity quads, written once
  UiRenderer ui_quads;
  UiRenderer ui_shadows;
  uint32_t quad_capacity = 0;      // quads both sprite buffers hold; 1024 at start, doubled, never shrunk

  static Batcher make(const GpuContext& gpu);
  const gpu::SamplerRef& sampler(SamplerKind kind) const;
  const gpu::RenderPipelineRef& sprite_pipeline(bool additive, bool tinted) const {
    return sprite_pipelines[(additive ? 1 : 0) + (tinted ? 0 : 2)];
  }
  // Doubles the capacity until it holds `needed` quads and makes both buffers anew at it.
  void ensure_quad_capacity(gpu::Device& device, uint32_t needed);
  // A texture's 2D bind group on the batcher's layout: the screen buffer, the sampler, the view.
  gpu::BindGroupRef texture_bind_group(gpu::Device& device, const gpu::TextureView& view,
                                       const gpu::SamplerRef& sampler, const char* label = "quarlo.texture.bg") const;
  // Both sprite buffers anew for `quads` quads; the index buffer gets its whole list at once.
  void make_sprite_buffers(gpu::Device& device, uint32_t quads);
};

// The index list of `quads` sprite quads: quad q is the triangles (4q, 4q+1, 4q+2) and (4q, 4q+2, 4q+3).
// It depends on nothing but the count, so the index buffer is written when it is made and a batch
// addresses its quads by position: quad q's indices start at 6q.
std::vector<uint32_t> sprite_quad_indices(uint32_t quads);

// The quad capacity after growing `capacity` by doubling until it holds `needed`.
uint32_t grown_quad_capacity(uint32_t capacity, uint32_t needed);

}  // namespace quarlo::renderer
