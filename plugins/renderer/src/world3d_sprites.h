// world3d_sprites.h: the frame's billboards and decals in the world pass: one 56-byte vertex stream
// built on the CPU, cut into runs of equal texture and blend, lit per run, drawn with five pipelines.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gpu_access.h"
#include "quarlo/render/aabb.h"
#include "quarlo/render/world3d.h"

namespace quarlo::renderer {

class FrameUniforms;
class Materials;
class TextureCache;

inline constexpr uint32_t kSpriteVertexBytes = 56;
inline constexpr uint32_t kInitialSpriteVertices = 1024;

// One corner of a quad, as the sprites shader reads it.
struct Sprite3dVertex {
  float position[3];  // world meters
  float uv[2];
  float normal[3];    // unit
  float tint[4];      // linear RGBA
  float light[2];     // sector light, emissive share
};
static_assert(sizeof(Sprite3dVertex) == kSpriteVertexBytes);

// Consecutive quads of one texture and blend: vertices first .. first + count and their joint box.
struct SpriteRunPlan {
  uint32_t first = 0, count = 0;
  TextureHandle texture;
  uint8_t blend = 0;  // SpriteBlend3d byte
  render::Aabb box;
};

enum SpriteList : uint8_t { kCutoutList = 0, kDecalList = 1, kBlendedList = 2 };

// The CPU half of a frame: the vertices in list order (cutouts, decals, blended far first) and the
// runs of each list.
struct SpritePlan {
  std::vector<Sprite3dVertex> vertices;
  std::array<std::vector<SpriteRunPlan>, 3> lists;
};

// Fills `plan` from the frame; empty without a camera. Decals without a usable normal are dropped.
void plan_sprites(const render::World3dFrame& frame, SpritePlan& plan);

class Sprites3d {
 public:
  static Sprites3d make(gpu::Device& device, const FrameUniforms& uniforms, const Materials& materials,
                        uint32_t samples);

  // Plans the frame, ensures each run's material, pushes one draw-lights record per run and uploads the
  // vertices (growing the buffer by doubling). Before the draw-lights upload.
  void prepare(gpu::Device& device, const render::World3dFrame& frame, FrameUniforms& uniforms, Materials& materials,
               const TextureCache& textures);
  // The cutout billboards, after the skinned characters.
  void draw_billboards(gpu::RenderPassEncoder& pass, const FrameUniforms& uniforms, const Materials& materials,
                       const TextureCache& textures) const;
  // The decals, then the blended billboards far to near.
  void draw_blended(gpu::RenderPassEncoder& pass, const FrameUniforms& uniforms, const Materials& materials,
                    const TextureCache& textures) const;

  uint32_t vertex_capacity() const { return capacity_; }
  const SpritePlan& plan() const { return plan_; }

 private:
  struct Draw {
    uint32_t first = 0, count = 0;
    TextureHandle texture;
    uint32_t offset = 0;  // of the run's draw-lights record
    uint8_t blend = 0;
  };
  void draw_list(gpu::RenderPassEncoder& pass, SpriteList list, const FrameUniforms& uniforms,
                 const Materials& materials, const TextureCache& textures) const;

  gpu::RenderPipelineRef cutout_, decal_alpha_, decal_add_, sprite_alpha_, sprite_add_;
  gpu::BufferRef vertices_;
  uint32_t capacity_ = kInitialSpriteVertices;
  SpritePlan plan_;
  std::array<std::vector<Draw>, 3> draws_;
};

}  // namespace quarlo::renderer
