// world3d_shadows.h: the sun's shadow map: fitted around the sunlit map meshes before the frame
// uniforms are written, and drawn (depth only, ordinary depth) only when a caster or the sun's direction
// changed since it was last drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "gpu_access.h"
#include "quarlo/render/world3d.h"
#include "world3d_records.h"

namespace quarlo::renderer {

class FrameUniforms;
class MeshStore;

class SunShadows {
 public:
  static SunShadows make(gpu::Device& device);

  // The frame's SunInfo: none without a sun or without a sunlit map mesh in the store.
  const std::optional<SunInfo>& prepare(const render::World3dFrame& frame, const MeshStore& meshes, uint32_t size);
  // The shadow pass, after the meshes' buffers were made this frame; skipped when the casters and the
  // sun's direction are those the map was last drawn from.
  void draw(gpu::Device& device, gpu::CommandEncoder& encoder, const render::World3dFrame& frame,
            const MeshStore& meshes, const FrameUniforms& uniforms);

  uint32_t passes() const { return passes_; }  // shadow passes recorded so far

 private:
  struct Drawn {
    std::vector<std::tuple<uint32_t, uint32_t, uint64_t>> casters;  // mesh index, generation, revision
    math::Vec3 direction;
    bool operator==(const Drawn& o) const {
      return casters == o.casters && direction.x == o.direction.x && direction.y == o.direction.y &&
             direction.z == o.direction.z;
    }
  };
  gpu::RenderPipelineRef pipeline_;
  gpu::BufferRef sun_buffer_;
  gpu::BindGroupRef group_;
  std::optional<SunInfo> sun_;
  std::optional<Drawn> drawn_;
  uint32_t passes_ = 0;
};

}  // namespace quarlo::renderer
