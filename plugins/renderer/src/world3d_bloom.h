// world3d_bloom.h: the glow around bright things: five half-size levels of the world's colour target,
// a soft-knee thirteen-tap first pass, thirteen-tap downsamples and tent upsamples added back up, nine
// passes with their parameters in one upload; the tonemap adds level 0 times the bloom strength.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "quarlo/gpu/device.h"
#include "world3d_quality.h"

namespace quarlo::renderer {

class GpuStats;

inline constexpr uint32_t kBloomLevels = 5;
inline constexpr uint32_t kBloomSlot = 256;  // bytes per pass's parameters (the dynamic-offset alignment)

// Level 0 is the render size halved, each further level halves the one before; sides at least 1.
std::array<RenderSize, kBloomLevels> bloom_level_sizes(RenderSize render);
// The share of a colour kept by the first pass: its largest channel after exposure against the threshold,
// with a quadratic knee of max(threshold / 2, 0.05) below it.
float bloom_prefilter_weight(float brightness, float threshold, float exposure);

class BloomChain {
 public:
  static BloomChain make(gpu::Device& device);
  // The five levels and their groups again, over the (new) colour target.
  void rebuild(gpu::Device& device, const gpu::TextureView& color, RenderSize render);
  // Level 0's view; empty before the first rebuild.
  const gpu::TextureView& result() const { return levels_[0].view; }
  // The nine passes; the first and the last write the bloom slot's timestamps when timing is on.
  void run(gpu::Device& device, gpu::CommandEncoder& encoder, RenderSize render, float threshold, float exposure,
           GpuStats* stats) const;

  uint32_t runs() const { return runs_; }  // frames whose passes were recorded

 private:
  struct Level {
    gpu::TextureView view;
    RenderSize size;
    gpu::BindGroupRef down, up;  // up: none for the smallest level
  };
  gpu::BindGroupRef group_over(gpu::Device& device, const gpu::TextureView& source) const;

  gpu::BindGroupLayoutRef layout_;
  gpu::RenderPipelineRef down_, up_;
  gpu::SamplerRef sampler_;
  gpu::BufferRef params_;
  std::array<Level, kBloomLevels> levels_;
  bool built_ = false;
  mutable uint32_t runs_ = 0;
};

}  // namespace quarlo::renderer
