// mips_wide.cpp: the sRGB averaging 16 output texels at a time with AVX-512 (F, BW, VBMI), for CPUs
// that have it; only these functions are compiled for it, the rest of the build stays baseline.
//
// Per 16 output texels the two source rows give 32 texels each. Byte permutes sort their bytes into
// four index vectors of 64 (red and green of row 0, of row 1, blue of both, alpha of both), laid out
// so that each table look-up's byte interleave hands back vectors of 16 floats in texel order. The
// float arithmetic is the portable kernel's, operation for operation (this file is built without
// contraction into fused multiply-adds), down to the to_srgb indices; the bytes are then gathered.
// A row goes in two passes over runs of up to 256 texels, first every index, then every gather,
// which keeps more independent work in flight than one long chain per 16 texels.
#include "mips_kernels.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUARLO_MIPS_WIDE 1
#include <immintrin.h>
#endif

namespace quarlo::renderer {

void make_wide_srgb_tables(const MipTables& tables, const float (&alpha_of)[256], WideSrgbTables& out) {
  for (int i = 0; i < 256; ++i) {
    uint8_t linear[4], alpha[4];
    std::memcpy(linear, &tables.to_linear[i], 4);
    std::memcpy(alpha, &alpha_of[i], 4);
    for (int p = 0; p < 4; ++p) out.linear_planes[p][i] = linear[p], out.alpha_planes[p][i] = alpha[p];
  }
  std::memcpy(out.to_srgb, tables.to_srgb.data(), 4096);
  std::memset(out.to_srgb + 4096, 0, 4);
}

#if QUARLO_MIPS_WIDE

#define QUARLO_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// GCC 12's AVX-512 headers start results from a self-initialised "undefined" vector, which its
// uninitialised-use warnings report at every inlined call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// A table look-up hands back float j of vector k (0..3) from index byte 16 (j / 4) + 4 k + j % 4 (the
// order of the byte and word interleaves within 128-bit lanes), so index byte b holds the source
// byte for group (b % 16) / 4, texel 4 (b / 16) + b % 4. `offsets` gives each group's byte within a
// pair of source texels (the channel, plus 4 for the right one).
constexpr std::array<uint8_t, 64> sort_order(std::array<uint8_t, 4> offsets) {
  std::array<uint8_t, 64> order{};
  for (int b = 0; b < 64; ++b) order[b] = static_cast<uint8_t>(8 * (4 * (b / 16) + b % 4) + offsets[(b % 16) / 4]);
  return order;
}
alignas(64) constexpr std::array<uint8_t, 64> red_green_order = sort_order({0, 4, 1, 5});
alignas(64) constexpr std::array<uint8_t, 64> blue_order = sort_order({2, 6, 2, 6});
alignas(64) constexpr std::array<uint8_t, 64> alpha_order = sort_order({3, 7, 3, 7});
// In the blue and alpha vectors, groups 2 and 3 come from row 1.
constexpr __mmask64 row1_groups = 0xFF00FF00FF00FF00ull;

struct Floats4 {
  __m512 v[4];
};

// 64 look-ups of a 256-entry float table kept as byte planes: bit 7 of an index picks the plane's
// upper or lower 128 bytes, a two-table byte permute the byte within them.
QUARLO_WIDE_TARGET inline Floats4 look_up(const uint8_t (*planes)[256], __m512i index) {
  const __mmask64 upper = _mm512_movepi8_mask(index);
  __m512i b[4];
#pragma GCC unroll 4
  for (int p = 0; p < 4; ++p) {
    const __m512i lower_bytes = _mm512_permutex2var_epi8(_mm512_load_si512(planes[p]), index,
                                                         _mm512_load_si512(planes[p] + 64));
    const __m512i upper_bytes = _mm512_permutex2var_epi8(_mm512_load_si512(planes[p] + 128), index,
                                                         _mm512_load_si512(planes[p] + 192));
    b[p] = _mm512_mask_blend_epi8(upper, lower_bytes, upper_bytes);
  }
  const __m512i lo01 = _mm512_unpacklo_epi8(b[0], b[1]), hi01 = _mm512_unpackhi_epi8(b[0], b[1]);
  const __m512i lo23 = _mm512_unpacklo_epi8(b[2], b[3]), hi23 = _mm512_unpackhi_epi8(b[2], b[3]);
  return {{_mm512_castsi512_ps(_mm512_unpacklo_epi16(lo01, lo23)), _mm512_castsi512_ps(_mm512_unpackhi_epi16(lo01, lo23)),
           _mm512_castsi512_ps(_mm512_unpacklo_epi16(hi01, hi23)), _mm512_castsi512_ps(_mm512_unpackhi_epi16(hi01, hi23))}};
}

// The nearest integer of v >= 0, halves up: the truncation, plus 1 when what it cut off is at least a half.
QUARLO_WIDE_TARGET inline __m512i round_half_up(__m512 v) {
  const __m512i i = _mm512_cvttps_epi32(v);
  const __mmask16 up = _mm512_cmp_ps_mask(_mm512_sub_ps(v, _mm512_cvtepi32_ps(i)), _mm512_set1_ps(0.5f), _CMP_GE_OQ);
  return _mm512_mask_add_epi32(i, up, i, _mm512_set1_epi32(1));
}

// One colour channel of 16 blocks up to its to_srgb index, as the portable kernel does it.
QUARLO_WIDE_TARGET inline __m512i channel_index(const __m512 r[4], const __m512 a[4], __mmask16 has_alpha,
                                                __m512 divisor) {
  __m512 weighted = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(r[0], a[0]), _mm512_mul_ps(r[1], a[1])),
                                  _mm512_mul_ps(r[2], a[2]));
  weighted = _mm512_add_ps(weighted, _mm512_mul_ps(r[3], a[3]));
  const __m512 plain = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(r[0], r[1]), r[2]), r[3]);
  __m512 v = _mm512_div_ps(_mm512_mask_blend_ps(has_alpha, plain, weighted), divisor);
  v = _mm512_mul_ps(_mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f)),
                    _mm512_set1_ps(4095.0f));
  return round_half_up(v);
}

// What the first pass leaves for 16 output texels: three channels' to_srgb indices, the alpha bytes.
struct Pending {
  __m512i red, green, blue, alpha;
};

// The first pass over 16 output texels, from 32 texels of each source row.
QUARLO_WIDE_TARGET inline Pending average(const WideSrgbTables& t, const uint8_t* row0, const uint8_t* row1) {
  const __m512i r0a = _mm512_loadu_si512(row0), r0b = _mm512_loadu_si512(row0 + 64);
  const __m512i r1a = _mm512_loadu_si512(row1), r1b = _mm512_loadu_si512(row1 + 64);
  const __m512i rg_order = _mm512_load_si512(red_green_order.data());
  const __m512i b_order = _mm512_load_si512(blue_order.data());
  const __m512i a_order = _mm512_load_si512(alpha_order.data());
  const __m512i rg0 = _mm512_permutex2var_epi8(r0a, rg_order, r0b);
  const __m512i rg1 = _mm512_permutex2var_epi8(r1a, rg_order, r1b);
  const __m512i b01 = _mm512_mask_blend_epi8(row1_groups, _mm512_permutex2var_epi8(r0a, b_order, r0b),
                                             _mm512_permutex2var_epi8(r1a, b_order, r1b));
  const __m512i a01 = _mm512_mask_blend_epi8(row1_groups, _mm512_permutex2var_epi8(r0a, a_order, r0b),
                                             _mm512_permutex2var_epi8(r1a, a_order, r1b));
  // Block texels in the portable kernel's order: row 0 left, row 0 right, row 1 left, row 1 right.
  const Floats4 a = look_up(t.alpha_planes, a01);
  const Floats4 l0 = look_up(t.linear_planes, rg0);  // red 0, red 1, green 0, green 1
  const Floats4 l1 = look_up(t.linear_planes, rg1);  // red 2, red 3, green 2, green 3
  const Floats4 blue = look_up(t.linear_planes, b01);
  const __m512 red[4] = {l0.v[0], l0.v[1], l1.v[0], l1.v[1]};
  const __m512 green[4] = {l0.v[2], l0.v[3], l1.v[2], l1.v[3]};

  const __m512 alpha = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(a.v[0], a.v[1]), a.v[2]), a.v[3]);
  // The plain average only when no texel has any alpha.
  const __mmask16 has_alpha = _mm512_cmp_ps_mask(alpha, _mm512_setzero_ps(), _CMP_GT_OQ);
  const __m512 divisor = _mm512_mask_blend_ps(has_alpha, _mm512_set1_ps(4.0f), alpha);
  // round_byte(alpha * 0.25 * 255)
  const __m512 alpha_scaled = _mm512_mul_ps(_mm512_mul_ps(alpha, _mm512_set1_ps(0.25f)), _mm512_set1_ps(255.0f));
  return {channel_index(red, a.v, has_alpha, divisor), channel_index(green, a.v, has_alpha, divisor),
          channel_index(blue.v, a.v, has_alpha, divisor),
          _mm512_min_epu32(round_half_up(_mm512_max_ps(alpha_scaled, _mm512_setzero_ps())), _mm512_set1_epi32(255))};
}

// The second pass: the sRGB bytes of the indices, and the 16 texels stored.
QUARLO_WIDE_TARGET inline void finish(const WideSrgbTables& t, const Pending& p, uint8_t* dst) {
  const __m512i byte = _mm512_set1_epi32(0xFF);
  const __m512i red = _mm512_and_si512(_mm512_i32gather_epi32(p.red, t.to_srgb, 1), byte);
  const __m512i green = _mm512_and_si512(_mm512_i32gather_epi32(p.green, t.to_srgb, 1), byte);
  const __m512i blue = _mm512_and_si512(_mm512_i32gather_epi32(p.blue, t.to_srgb, 1), byte);
  _mm512_storeu_si512(dst, _mm512_or_si512(_mm512_or_si512(red, _mm512_slli_epi32(green, 8)),
                                           _mm512_or_si512(_mm512_slli_epi32(blue, 16), _mm512_slli_epi32(p.alpha, 24))));
}

}  // namespace

QUARLO_WIDE_TARGET void wide_srgb_row(const WideSrgbTables& tables, const uint8_t* row0, const uint8_t* row1,
                                      uint32_t count, uint8_t* dst) {
  constexpr uint32_t run = 16;  // groups of 16 texels per run
  Pending pending[run];
  uint32_t x = 0;
  while (x + 16 <= count) {
    const uint32_t groups = std::min((count - x) / 16, run);
    for (uint32_t g = 0; g < groups; ++g) pending[g] = average(tables, row0 + 8 * (x + 16 * g), row1 + 8 * (x + 16 * g));
    for (uint32_t g = 0; g < groups; ++g) finish(tables, pending[g], dst + 4 * (x + 16 * g));
    x += 16 * groups;
  }
  if (x == count) return;
  // The last few: their source texels copied into zeroed room for 32, their results copied out.
  alignas(64) uint8_t in0[128] = {}, in1[128] = {}, out[64];
  const uint32_t left = count - x;
  std::memcpy(in0, row0 + 8 * x, 8 * left);
  std::memcpy(in1, row1 + 8 * x, 8 * left);
  finish(tables, average(tables, in0, in1), out);
  std::memcpy(dst + 4 * x, out, 4 * left);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool wide_srgb_supported() {
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi");
  return supported;
}

#else

void wide_srgb_row(const WideSrgbTables&, const uint8_t*, const uint8_t*, uint32_t, uint8_t*) {}
bool wide_srgb_supported() { return false; }

#endif

}  // namespace quarlo::renderer
