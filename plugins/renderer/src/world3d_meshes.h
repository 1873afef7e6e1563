// world3d_meshes.h: the frame's world draws (map meshes and placed meshes) in the world pass: the
// world pipeline, one draw-lights record per drawn material range, and the indexed draws.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gpu_access.h"
#include "quarlo/render/light_pick.h"
#include "quarlo/render/world3d.h"

namespace quarlo::renderer {

class FrameUniforms;
class Materials;
class MeshStore;
class TextureCache;
struct MeshRecord;

// The 32-byte world vertex as vertex buffer 0: position, normal, tangent, uv, light at locations 0..4.
gpu::VertexBufferLayout world_vertex_layout();
// A draw's material for a range's slot; a slot without one is the default material.
const render::MaterialDesc& material_at(std::span<const render::MaterialDesc> materials, uint32_t slot);
// Each range of `mesh` (buffers bound) drawn `instances` times with its material group and the next
// draw-lights offset from `cursor`; a range without a group is skipped, its offset used up. False once
// the offsets ran out.
bool draw_mesh_ranges(gpu::RenderPassEncoder& pass, const MeshRecord& mesh,
                      std::span<const render::MaterialDesc> materials, const Materials& cache,
                      const TextureCache& textures, const FrameUniforms& uniforms, std::span<const uint32_t> offsets,
                      size_t& cursor, uint32_t instances);

class WorldMeshes {
 public:
  static WorldMeshes make(gpu::Device& device, const Materials& materials, const FrameUniforms& uniforms,
                          uint32_t samples);

  // Makes or updates each drawn mesh's buffers, ensures its materials and appends its ranges' records.
  void prepare(const GpuContext& gpu, const render::World3dFrame& frame, MeshStore& meshes, FrameUniforms& uniforms,
               Materials& materials, const TextureCache& textures);
  // The draws, in preparation order, right after the sky.
  void draw(gpu::RenderPassEncoder& pass, const render::World3dFrame& frame, const Materials& materials,
            const TextureCache& textures, const MeshStore& meshes, const FrameUniforms& uniforms) const;

  const std::vector<uint32_t>& offsets() const { return offsets_; }

 private:
  // The mesh's range boxes (placed by model when given) into boxes_, and the lights reaching any of
  // them into candidates_: each range then picks among those few.
  void gather_draw_lights(const MeshRecord& mesh, const std::optional<math::Mat4>& model);

  gpu::RenderPipelineRef pipeline_;
  std::vector<uint32_t> offsets_;
  render::LightReach reach_;           // the frame's lights, assigned at each prepare
  std::vector<render::Aabb> boxes_;    // scratch: the current draw's range boxes
  render::LightColumns candidates_;    // scratch: the lights reaching the current draw's box
};

}  // namespace quarlo::renderer
