// world3d_meshes.h: the frame's world draws (map meshes and placed meshes) in the world pass: the
// world pipeline, one draw-lights record per drawn material range, and the indexed draws.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu_access.h"
#include "quarlo/render/world3d.h"

namespace quarlo::renderer {

class FrameUniforms;
class Materials;
class MeshStore;
class TextureCache;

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
  gpu::RenderPipelineRef pipeline_;
  std::vector<uint32_t> offsets_;
};

}  // namespace quarlo::renderer
