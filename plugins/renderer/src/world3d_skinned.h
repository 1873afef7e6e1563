// world3d_skinned.h: the frame's posed characters in the world pass: one joint palette and one instance
// list in storage buffers read by the vertex stage, and one instanced draw per material range.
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

inline constexpr uint32_t kJointBytes = 48;     // three rows of four f32
inline constexpr uint32_t kInstanceBytes = 80;  // model matrix, then first joint, sector light bits, joint count, 0

// The size a storage buffer grows to for `needed` bytes: the next power of two.
uint64_t grown_storage_size(uint64_t needed);

class SkinnedMeshes {
 public:
  // Without vertex-stage storage blocks on the device it logs a warning and draws nothing.
  static SkinnedMeshes make(gpu::Device& device, const FrameUniforms& uniforms, const Materials& materials,
                            uint32_t samples);

  // After the frame uniforms are written and before their upload: uploads the palette and the
  // instances and pushes one draw-lights record per drawn range.
  void prepare(const GpuContext& gpu, const render::World3dFrame& frame, MeshStore& meshes, FrameUniforms& uniforms,
               Materials& materials, const TextureCache& textures);
  // After the world meshes; the n-th drawn range uses the n-th record.
  void draw(gpu::RenderPassEncoder& pass, const render::World3dFrame& frame, const Materials& materials,
            const TextureCache& textures, const MeshStore& meshes, const FrameUniforms& uniforms) const;

  uint64_t palette_bytes() const { return palette_size_; }
  uint64_t instance_bytes() const { return instance_size_; }
  uint32_t bind_groups_made() const { return groups_made_; }

 private:
  void make_group(gpu::Device& device);

  gpu::RenderPipelineRef pipeline_;  // none: the device cannot read storage in the vertex stage
  gpu::BindGroupLayoutRef layout_;
  gpu::BufferRef palette_, instances_;
  gpu::BindGroupRef group_;
  uint64_t palette_size_ = 256 * kJointBytes, instance_size_ = 64 * kInstanceBytes;
  uint32_t groups_made_ = 0;
  std::vector<uint32_t> offsets_;
  std::vector<uint8_t> instance_records_;
};

}  // namespace quarlo::renderer
