// world3d_renderer.h: the world pass of one quality tier: its render targets (RGBA16F colour, 32-bit
// float depth, an MSAA colour with 2 or more samples, reverse Z), the frame uniforms, the sky, the
// world meshes and the tonemap; the frame's 3D drawing into them, and the tier's choice and rebuild.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "gpu_access.h"
#include "world3d_bloom.h"
#include "world3d_gpu_stats.h"
#include "quarlo/render/color.h"
#include "quarlo/render/options.h"
#include "quarlo/render/world3d.h"
#include "world3d_meshes.h"
#include "world3d_quality.h"
#include "world3d_shadows.h"
#include "world3d_skinned.h"
#include "world3d_sky.h"
#include "world3d_sprites.h"
#include "world3d_tonemap.h"
#include "world3d_uniforms.h"

namespace quarlo::renderer {

class Materials;
class MeshStore;
class TextureCache;
struct RendererState;

struct WorldTargets {
  RenderSize size;
  std::optional<gpu::TextureView> msaa;  // "quarlo.world3d.color.msaa", with 2 or more samples only
  gpu::TextureView color;                // "quarlo.world3d.color", read by the tonemap
  gpu::TextureView depth;                // "quarlo.world3d.depth"
  uint32_t samples = 1;

  static WorldTargets make(gpu::Device& device, RenderSize size, uint32_t samples);
};

// Where the frame's 3D view lies in its target, in target pixels (each side at least 1), and the
// colour it is cleared to (sRGB).
struct WorldViewRect {
  uint32_t x = 0, y = 0, width = 1, height = 1;
  render::Rgba clear{};
  friend bool operator==(const WorldViewRect&, const WorldViewRect&) = default;
};
// The frame's viewport cut to a width x height target, with its clear colour; without a viewport (or
// with one that leaves nothing inside the target) the whole target and the frame's clear colour.
WorldViewRect world_view_rect(const render::World3dFrame& frame, uint32_t width, uint32_t height,
                              const render::Rgba& frame_clear);

struct World3dRenderer {
  render::QualityTier tier = render::QualityTier::Low;
  QualitySettings settings;
  WorldTargets targets;
  FrameUniforms uniforms;
  Sky sky;
  WorldMeshes meshes;
  TonemapPass tonemap;
  Sprites3d sprites;
  SunShadows shadows;
  SkinnedMeshes skinned;
  BloomChain bloom;
  std::unique_ptr<GpuStats> stats;  // none unless timing is on; reached through const pointers too
  WorldViewRect view;               // where the last frame's 3D view lies in the frame's targets

  // Builds the tier's targets at the render size of a width x height view, then its pipelines, and
  // binds the tonemap to the colour target.
  static std::unique_ptr<World3dRenderer> make(const GpuContext& gpu, const Materials& materials, uint32_t width,
                                               uint32_t height, render::QualityTier tier,
                                               const QualitySettings& settings);
};

// What the world pass reads besides the frame.
struct WorldInputs {
  Materials& materials;
  const TextureCache& textures;
  MeshStore& meshes;
};

// Records the frame's world pass into the encoder: the view's rectangle at the tier's render scale,
// its projection of the rectangle's aspect, cleared to the rectangle's colour.
void draw_world3d(World3dRenderer& world, const GpuContext& gpu, gpu::CommandEncoder& encoder,
                  const render::World3dFrame& frame, WorldInputs in, const WorldViewRect& view);
// The tonemap's own pass from the colour target into the view's rectangle of `target`; the rest of
// the target (the bars) is cleared to `bars` (sRGB).
void tonemap_pass(const World3dRenderer& world, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                  const render::Rgba& bars);

// GPU timing's two hooks around the frame's submit; nothing without a world renderer or with timing off.
void gpu_stats_resolve(const World3dRenderer* world, gpu::CommandEncoder& encoder);
void gpu_stats_after_submit(const World3dRenderer* world, gpu::Device& device);

// The tier's settings with the device's two-sample answer, the log line, and a new world renderer
// with targets for a view of width x height.
std::unique_ptr<World3dRenderer> apply_quality(render::QualityTier tier, const GpuContext& gpu,
                                               const Materials& materials, uint32_t width, uint32_t height);

// The tier of this 3D frame: QUARLO_QUALITY, the frame's request, the adapter; the world renderer is
// rebuilt when it was made for another tier, and current_tier takes the tier. Then the world pass into
// the frame's view of the width x height target (frame_clear: the frame record's clear colour). The
// world renderer drawn with, or null for a frame without a camera.
const World3dRenderer* run_world_pass(RendererState& state, const GpuContext& gpu, gpu::CommandEncoder& encoder,
                                      const render::World3dFrame& frame, uint32_t width, uint32_t height,
                                      const render::Rgba& frame_clear);

}  // namespace quarlo::renderer
