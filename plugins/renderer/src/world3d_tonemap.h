// world3d_tonemap.h: bringing the world's linear HDR image to the window: exposure, bloom glow, the
// ACES fit, sRGB encoding and a one-step dither, upscaled smoothly or by nearest texel; and the same
// curve on the CPU.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "quarlo/gpu/device.h"

namespace quarlo::renderer {

inline constexpr uint32_t kTonemapBytes = 32;

// The uniform: exposure (not above 0 or not finite reads as 1), strength (max(0, s), non-finite 0),
// the nearest flag, then the target size (each at least 1).
std::array<uint8_t, kTonemapBytes> pack_tonemap(bool nearest, uint32_t width, uint32_t height, float exposure,
                                                float bloom_strength);
// One channel as the shader writes it before the dither: ACES fit of hdr x exposure, sRGB encoded.
float tonemap_channel(float hdr, float exposure);

class TonemapPass {
 public:
  static TonemapPass make(gpu::Device& device, gpu::TextureFormat surface_format);
  void rebind(gpu::Device& device, const gpu::TextureView& hdr, const gpu::TextureView& bloom);
  void prepare(gpu::Device& device, bool nearest, uint32_t width, uint32_t height, float exposure,
               float bloom_strength);
  // Nothing before the first rebind; `writes` are GPU timing's for the tonemap slot.
  void draw(gpu::CommandEncoder& encoder, const gpu::TextureView& target,
            std::optional<gpu::RenderPassTimestampWrites> writes = std::nullopt) const;

 private:
  gpu::BindGroupLayoutRef layout_;
  gpu::BufferRef uniform_;
  gpu::SamplerRef smooth_, pixel_;
  gpu::RenderPipelineRef pipeline_;
  gpu::BindGroupRef group_;
};

}  // namespace quarlo::renderer
