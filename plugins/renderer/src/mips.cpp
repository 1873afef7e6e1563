// mips.cpp: the CPU mip chain. Every output texel reads the 2 x 2 block at (2x, 2y), columns and rows
// clamped to the source (only a side of 1 reads one twice; an odd side's last column or row is never
// read). Colour is averaged premultiplied in linear light and divided back by the alpha sum, so a
// transparent texel lends no colour; a fully transparent block keeps its plain average. Everything is
// 32-bit float, as the tables are, so results do not depend on the compiler's choice of precision.
// Where the CPU has AVX-512 VBMI, sRGB rows go 16 texels at a time through mips_wide.cpp, which does
// the same float operations in the same order and so gives the same bytes.
#include "quarlo/renderer/mips.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mips_kernels.h"
#include "srgb.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarlo::renderer {
namespace {

// Nearest integer of v >= 0, halves away from zero, exactly as std::round but without a library call.
uint32_t round_up_half(float v) {
  auto i = static_cast<uint32_t>(v);
  return i + (v - static_cast<float>(i) >= 0.5f ? 1 : 0);
}

uint8_t round_byte(float v) { return static_cast<uint8_t>(std::min(round_up_half(std::max(v, 0.0f)), 255u)); }

// `row(row0, row1, right, count, dst)` makes one output row from the two source rows it reads, `right`
// bytes from each block's left column to its right one. Clamping only ever matters for a side of 1:
// for a longer side, 2 x + 1 < side for every output column or row.
template <class Row>
MipLevel downsample(std::span<const uint8_t> src, uint32_t w, uint32_t h, Row make_row) {
  MipLevel out;
  out.width = std::max(w / 2, 1u);
  out.height = std::max(h / 2, 1u);
  // Each row is made in a small buffer that stays in cache and is then appended, so the level's
  // storage is written once instead of being zeroed first.
  out.owned.reserve(size_t{out.width} * out.height * 4);
  std::vector<uint8_t> row(size_t{out.width} * 4);
  const size_t row_bytes = size_t{w} * 4;
  const size_t right = w > 1 ? 4 : 0;
  for (uint32_t y = 0; y < out.height; ++y) {
    const uint8_t* row0 = src.data() + size_t{std::min(2 * y, h - 1)} * row_bytes;
    const uint8_t* row1 = src.data() + size_t{std::min(2 * y + 1, h - 1)} * row_bytes;
    make_row(row0, row1, right, out.width, row.data());
    out.owned.insert(out.owned.end(), row.begin(), row.end());
  }
  out.bytes = out.owned;
  return out;
}

// `texel(t0, t1, t2, t3, dst)` averages one block, given row by row, left column first.
template <class Texel>
void each_texel(const uint8_t* row0, const uint8_t* row1, size_t right, uint32_t count, uint8_t* dst, Texel texel) {
  for (uint32_t x = 0; x < count; ++x, dst += 4, row0 += 8, row1 += 8) texel(row0, row0 + right, row1, row1 + right, dst);
}

// i / 255 for every alpha byte, the same float the division gives.
struct AlphaOf {
  float of[256];
  AlphaOf() {
    for (int i = 0; i < 256; ++i) of[i] = static_cast<float>(i) / 255.0f;
  }
};
const float (&alpha_table())[256] {
  static const AlphaOf table;
  return table.of;
}

}  // namespace

MipTables MipTables::build() {
  MipTables t;
  for (int i = 0; i < 256; ++i) t.to_linear[i] = srgb_to_linear(static_cast<float>(i) / 255.0f);
  for (int i = 0; i < 4096; ++i) t.to_srgb[i] = round_byte(linear_to_srgb(static_cast<float>(i) / 4095.0f) * 255.0f);
  return t;
}

uint8_t MipTables::encode(float linear) const {
  size_t index = round_up_half(std::clamp(linear, 0.0f, 1.0f) * 4095.0f);
  return to_srgb[index];
}

MipPlan mip_plan(TextureFilter filter, uint32_t width, uint32_t height) {
  switch (filter) {
    case TextureFilter::Nearest: return {1, SamplerKind::Nearest};
    case TextureFilter::Linear: return {1, SamplerKind::Linear};
    case TextureFilter::Trilinear: break;
  }
  return {static_cast<uint32_t>(mip_level_sizes(std::max(width, 1u), std::max(height, 1u)).size()),
          SamplerKind::Trilinear};
}

std::vector<std::pair<uint32_t, uint32_t>> mip_level_sizes(uint32_t width, uint32_t height) {
  std::vector<std::pair<uint32_t, uint32_t>> sizes{{std::max(width, 1u), std::max(height, 1u)}};
  while (sizes.back() != std::pair<uint32_t, uint32_t>{1, 1})
    sizes.emplace_back(std::max(sizes.back().first >> 1, 1u), std::max(sizes.back().second >> 1, 1u));
  return sizes;
}

std::vector<MipLevel> build_mip_levels(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                       uint32_t count, bool linear) {
  std::vector<MipLevel> levels;
  levels.push_back(MipLevel{pixels, std::max(width, 1u), std::max(height, 1u), {}});
  if (count <= 1) return levels;
  std::vector<MipLevel> chain = build_mip_chain(pixels, width, height, linear);
  for (size_t i = 0; i < chain.size() && levels.size() < count; ++i) levels.push_back(std::move(chain[i]));
  return levels;
}

std::vector<MipLevel> build_mip_chain(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, bool linear) {
  MipTables tables = MipTables::build();
  std::vector<MipLevel> chain;
  uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
  std::span<const uint8_t> src = pixels;
  while (w != 1 || h != 1) {
    MipLevel next = linear ? downsample_linear(src, w, h) : downsample_srgb(tables, src, w, h);
    w = next.width, h = next.height;
    chain.push_back(std::move(next));
    // The vector's growth moves the byte vectors, not their storage, so the view stays good.
    src = chain.back().owned;
  }
  for (MipLevel& l : chain) l.bytes = l.owned;
  return chain;
}

MipLevel downsample_linear(std::span<const uint8_t> source, uint32_t width, uint32_t height) {
  return downsample(source, width, height,
                    [](const uint8_t* row0, const uint8_t* row1, size_t right, uint32_t count, uint8_t* dst) {
    each_texel(row0, row1, right, count, dst,
               [](const uint8_t* t0, const uint8_t* t1, const uint8_t* t2, const uint8_t* t3, uint8_t* d) {
                 for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>((t0[c] + t1[c] + t2[c] + t3[c] + 2) / 4);
               });
  });
}

MipLevel downsample_srgb(const MipTables& tables, std::span<const uint8_t> source, uint32_t width, uint32_t height) {
  return downsample_srgb_with(fastest_srgb_kernel(), tables, source, width, height);
}

SrgbKernel fastest_srgb_kernel() { return wide_srgb_supported() ? SrgbKernel::Wide : SrgbKernel::Portable; }

MipLevel downsample_srgb_with(SrgbKernel kernel, const MipTables& tables, std::span<const uint8_t> source,
                              uint32_t width, uint32_t height) {
  const float(&alpha_of)[256] = alpha_table();
  const float* to_linear = tables.to_linear.data();
#if defined(__SSE2__)
  const uint8_t* to_srgb = tables.to_srgb.data();
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(4095.0f);
  const __m128 half = _mm_set1_ps(0.5f), four = _mm_set1_ps(4.0f);
  const __m128i one_i = _mm_set1_epi32(1);
  // The three colour channels ride in lanes 0..2 of one vector: each lane does the scalar sums in the
  // block's order, the one division, and `encode` (min/max are the clamp for these finite values, the
  // truncating conversion is the cast); only the table reads stay scalar.
  auto block = [&](const uint8_t* t0, const uint8_t* t1, const uint8_t* t2, const uint8_t* t3, uint8_t* d) {
    float a0 = alpha_of[t0[3]], a1 = alpha_of[t1[3]], a2 = alpha_of[t2[3]], a3 = alpha_of[t3[3]];
    float alpha = a0 + a1 + a2 + a3;
    const __m128 r0 = _mm_setr_ps(to_linear[t0[0]], to_linear[t0[1]], to_linear[t0[2]], 0.0f);
    const __m128 r1 = _mm_setr_ps(to_linear[t1[0]], to_linear[t1[1]], to_linear[t1[2]], 0.0f);
    const __m128 r2 = _mm_setr_ps(to_linear[t2[0]], to_linear[t2[1]], to_linear[t2[2]], 0.0f);
    const __m128 r3 = _mm_setr_ps(to_linear[t3[0]], to_linear[t3[1]], to_linear[t3[2]], 0.0f);
    __m128 v;
    if (alpha > 0) {
      // Sums in the block's order; the plain average only when no texel has any alpha.
      v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r0, _mm_set1_ps(a0)), _mm_mul_ps(r1, _mm_set1_ps(a1))),
                     _mm_mul_ps(r2, _mm_set1_ps(a2)));
      v = _mm_div_ps(_mm_add_ps(v, _mm_mul_ps(r3, _mm_set1_ps(a3))), _mm_set1_ps(alpha));
    } else {
      v = _mm_div_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(r0, r1), r2), r3), four);
    }
    v = _mm_mul_ps(_mm_min_ps(_mm_max_ps(v, zero), one), scale);
    __m128i i = _mm_cvttps_epi32(v);
    const __m128 up = _mm_cmpge_ps(_mm_sub_ps(v, _mm_cvtepi32_ps(i)), half);
    i = _mm_add_epi32(i, _mm_and_si128(_mm_castps_si128(up), one_i));
    const uint32_t texel = uint32_t{to_srgb[_mm_cvtsi128_si32(i)]} |
                           uint32_t{to_srgb[_mm_cvtsi128_si32(_mm_srli_si128(i, 4))]} << 8 |
                           uint32_t{to_srgb[_mm_cvtsi128_si32(_mm_srli_si128(i, 8))]} << 16 |
                           uint32_t{round_byte(alpha * 0.25f * 255.0f)} << 24;
    std::memcpy(d, &texel, 4);  // the bytes in memory order on this little-endian target
  };
#else
  auto block = [&](const uint8_t* t0, const uint8_t* t1, const uint8_t* t2, const uint8_t* t3, uint8_t* d) {
    float a0 = alpha_of[t0[3]], a1 = alpha_of[t1[3]], a2 = alpha_of[t2[3]], a3 = alpha_of[t3[3]];
    float alpha = a0 + a1 + a2 + a3;
    for (int c = 0; c < 3; ++c) {
      float r0 = to_linear[t0[c]], r1 = to_linear[t1[c]], r2 = to_linear[t2[c]], r3 = to_linear[t3[c]];
      // Sums in the block's order; the plain average only when no texel has any alpha.
      d[c] = alpha > 0 ? tables.encode((r0 * a0 + r1 * a1 + r2 * a2 + r3 * a3) / alpha)
                       : tables.encode((r0 + r1 + r2 + r3) / 4.0f);
    }
    d[3] = round_byte(alpha * 0.25f * 255.0f);
  };
#endif
  // The wide kernel takes each block's right column as the next texel, so a width of 1 stays portable.
  const bool use_wide = kernel == SrgbKernel::Wide && width > 1 && wide_srgb_supported();
  WideSrgbTables wide;
  if (use_wide) make_wide_srgb_tables(tables, alpha_of, wide);
  return downsample(source, width, height,
                    [&](const uint8_t* row0, const uint8_t* row1, size_t right, uint32_t count, uint8_t* dst) {
    if (use_wide)
      wide_srgb_row(wide, row0, row1, count, dst);
    else
      each_texel(row0, row1, right, count, dst, block);
  });
}

}  // namespace quarlo::renderer
