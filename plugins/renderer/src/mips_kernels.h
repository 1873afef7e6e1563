// mips_kernels.h: the two ways an sRGB level's rows are averaged (a portable texel at a time, or 16
// texels at a time where the CPU has AVX-512 VBMI), giving the same bytes either way.
#pragma once

#include <cstdint>
#include <span>

#include "quarlo/renderer/mips.h"

namespace quarlo::renderer {

enum class SrgbKernel : uint8_t {
  Portable,  // SSE2 (or plain C++), one output texel at a time; runs everywhere
  Wide,      // AVX-512 F, BW and VBMI, 16 output texels at a time; chosen at run time
};

// The fastest kernel this CPU runs.
SrgbKernel fastest_srgb_kernel();
// `downsample_srgb` through the given kernel; the portable one stands in for one this CPU lacks.
MipLevel downsample_srgb_with(SrgbKernel kernel, const MipTables& tables, std::span<const uint8_t> source,
                              uint32_t width, uint32_t height);

// What the wide kernel reads, made from a chain's `MipTables`. A float table is looked up 64 entries
// at a time by byte permutes, so each of its four byte planes is kept as 256 bytes.
struct WideSrgbTables {
  alignas(64) uint8_t linear_planes[4][256];  // byte p of to_linear[i] at [p][i]
  alignas(64) uint8_t alpha_planes[4][256];   // byte p of i / 255 as a float at [p][i]
  alignas(64) uint8_t to_srgb[4096 + 4];      // to_srgb, with room to read 4 bytes at its last index
};

void make_wide_srgb_tables(const MipTables& tables, const float (&alpha_of)[256], WideSrgbTables& out);
// Averages `count` output texels of one row into `dst` (4 bytes each): `row0` and `row1` are the two
// source rows (the same row for a height of 1), each at least 2 * count texels wide.
void wide_srgb_row(const WideSrgbTables& tables, const uint8_t* row0, const uint8_t* row1, uint32_t count,
                   uint8_t* dst);
// True when the build has the wide kernel and the CPU (and its operating system) runs it; decided once.
bool wide_srgb_supported();

}  // namespace quarlo::renderer
