// mips.h: how many mip levels a texture gets, which 2D sampler it uses, and its CPU-built levels
// (colour averaged in linear light weighted by alpha through two tables; linear data as plain bytes).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quarlo/core/texture_codec.h"

namespace quarlo::renderer {

enum class SamplerKind : uint8_t { Nearest, Linear, Trilinear };

struct MipPlan {
  uint32_t level_count = 1;
  SamplerKind sampler = SamplerKind::Linear;
};

// One level: RGBA8 rows from the top, no gaps. Level 0 borrows the texture's pixels.
struct MipLevel {
  std::span<const uint8_t> bytes;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> owned;  // the bytes of levels 1 and up (`bytes` points here)
};

// Built afresh for each chain.
struct MipTables {
  std::array<float, 256> to_linear{};   // entry i: sRGB-to-linear of i / 255
  std::array<uint8_t, 4096> to_srgb{};  // entry i: linear-to-sRGB of i / 4095, as a byte
  static MipTables build();
  uint8_t encode(float linear) const;   // through to_srgb, the value clamped to 0..1 first
};

MipPlan mip_plan(TextureFilter filter, uint32_t width, uint32_t height);
// Level 0 first; each side halves (at least 1) down to exactly 1 x 1.
std::vector<std::pair<uint32_t, uint32_t>> mip_level_sizes(uint32_t width, uint32_t height);
// Level 0 (the pixels themselves) and, when `count` > 1, the first count - 1 levels of the chain.
std::vector<MipLevel> build_mip_levels(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                       uint32_t count, bool linear);
// Levels 1 and up, each made from the one above it, down to 1 x 1.
std::vector<MipLevel> build_mip_chain(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, bool linear);
MipLevel downsample_srgb(const MipTables& tables, std::span<const uint8_t> source, uint32_t width, uint32_t height);
MipLevel downsample_linear(std::span<const uint8_t> source, uint32_t width, uint32_t height);

}  // namespace quarlo::renderer
