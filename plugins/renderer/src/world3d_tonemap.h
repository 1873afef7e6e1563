// world3d_tonemap.h: bringing the world's linear HDR image to the window's view rectangle: exposure,
// bloom glow, the ACES fit, sRGB encoding and a one-step dither, upscaled smoothly or by nearest texel;
// and the same curve on the CPU.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "quarlo/gpu/device.h"

namespace quarlo::renderer {

inline constexpr uint32_t kTonemapBytes = 32;

// The rectangle of the target the 3D image is drawn into, in target pixels.
struct TonemapRect {
  uint32_t x = 0, y = 0, width = 1, height = 1;
};

// The uniform: exposure (not above 0 or not finite reads as 1), strength (max(0, s), non-finite 0),
// the nearest flag, then the rectangle's size (each at least 1) and its top-left corner.
std::array<uint8_t, kTonemapBytes> pack_tonemap(bool nearest, TonemapRect rect, float exposure, float bloom_strength);
// One channel as the shader writes it before the dither: ACES fit of hdr x exposure, sRGB encoded.
float tonemap_channel(float hdr, float exposure);

class TonemapPass {
 public:
  static TonemapPass make(gpu::Device& device, gpu::TextureFormat surface_format);
  void rebind(gpu::Device& device, const gpu::TextureView& hdr, const gpu::TextureView& bloom);
  void prepare(gpu::Device& device, bool nearest, TonemapRect rect, float exposure, float bloom_strength);
  // The target cleared to `bars`, then the image drawn into `rect` (the one prepared). Nothing before
  // the first rebind; `writes` are GPU timing's for the tonemap slot.
  void draw(gpu::CommandEncoder& encoder, const gpu::TextureView& target, TonemapRect rect,
            const std::array<float, 4>& bars,
            std::optional<gpu::RenderPassTimestampWrites> writes = std::nullopt) const;

 private:
  gpu::BindGroupLayoutRef layout_;
  gpu::BufferRef uniform_;
  gpu::SamplerRef smooth_, pixel_;
  gpu::RenderPipelineRef pipeline_;
  gpu::BindGroupRef group_;
};

}  // namespace quarlo::renderer
