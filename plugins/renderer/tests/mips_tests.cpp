// The CPU mip chain: level plans and sizes, both averagings on small blocks, the two tables, and the
// wide sRGB kernel against the portable one.
#include "quarlo/renderer/mips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mips_kernels.h"

namespace quarlo::renderer {
namespace {

using Sizes = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(Mips, PlansAndLevelSizes) {
  struct Case {
    const char* name;
    TextureFilter filter;
    uint32_t w, h;
    uint32_t levels;
    SamplerKind sampler;
  } cases[] = {
      {"nearest_one_level", TextureFilter::Nearest, 256, 64, 1, SamplerKind::Nearest},
      {"linear_one_level", TextureFilter::Linear, 256, 64, 1, SamplerKind::Linear},
      {"trilinear_256x64", TextureFilter::Trilinear, 256, 64, 9, SamplerKind::Trilinear},
      {"trilinear_5x3", TextureFilter::Trilinear, 5, 3, 3, SamplerKind::Trilinear},
      {"trilinear_1x1", TextureFilter::Trilinear, 1, 1, 1, SamplerKind::Trilinear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MipPlan p = mip_plan(c.filter, c.w, c.h);
    EXPECT_EQ(p.level_count, c.levels);
    EXPECT_EQ(p.sampler, c.sampler);
  }
  EXPECT_EQ(mip_level_sizes(256, 64),
            (Sizes{{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}}));
  EXPECT_EQ(mip_level_sizes(4, 1), (Sizes{{4, 1}, {2, 1}, {1, 1}}));
  EXPECT_EQ(mip_level_sizes(5, 3), (Sizes{{5, 3}, {2, 1}, {1, 1}}));
}

std::vector<uint8_t> texels(std::initializer_list<std::array<uint8_t, 4>> list) {
  std::vector<uint8_t> out;
  for (const auto& t : list) out.insert(out.end(), t.begin(), t.end());
  return out;
}

TEST(Mips, BlocksAverage) {
  MipTables tables = MipTables::build();
  struct Case {
    const char* name;
    std::vector<uint8_t> source;
    uint32_t w, h;
    bool linear;
    std::vector<uint8_t> want;
  } cases[] = {
      {"alpha_weighted_red_wins", texels({{255, 0, 0, 255}, {0, 255, 0, 0}, {0, 255, 0, 0}, {0, 255, 0, 0}}), 2, 2, false,
       texels({{255, 0, 0, 64}})},
      {"all_transparent_keeps_the_plain_average",
       texels({{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 255, 0, 0}, {0, 255, 0, 0}}), 2, 2, false,
       texels({{137, 225, 0, 0}})},  // linear 0.25 and 0.75 encoded
      {"mid_grey_round_trips", texels({{128, 128, 128, 255}, {128, 128, 128, 255}, {128, 128, 128, 255}, {128, 128, 128, 255}}),
       2, 2, false, texels({{128, 128, 128, 255}})},
      {"linear_0011_is_1", texels({{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}), 2, 2, true, texels({{1, 0, 0, 0}})},
      {"linear_0001_is_0", texels({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}}), 2, 2, true, texels({{0, 0, 0, 0}})},
      {"linear_0111_is_1", texels({{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}), 2, 2, true, texels({{1, 0, 0, 0}})},
      {"row_of_four_reads_row_0_twice", texels({{10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 0}, {40, 0, 0, 0}}), 4, 1, true,
       texels({{15, 0, 0, 0}, {35, 0, 0, 0}})},
      {"three_by_three_reads_the_top_left_block",
       texels({{4, 0, 0, 0}, {8, 0, 0, 0}, {200, 0, 0, 0}, {12, 0, 0, 0}, {16, 0, 0, 0}, {200, 0, 0, 0},
               {200, 0, 0, 0}, {200, 0, 0, 0}, {200, 0, 0, 0}}),
       3, 3, true, texels({{10, 0, 0, 0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MipLevel next = c.linear ? downsample_linear(c.source, c.w, c.h) : downsample_srgb(tables, c.source, c.w, c.h);
    EXPECT_EQ(std::vector<uint8_t>(next.bytes.begin(), next.bytes.end()), c.want);
  }
}

TEST(Mips, TablesRoundTripEveryByte) {
  MipTables t = MipTables::build();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t.encode(t.to_linear[i]), i) << "byte " << i;
  EXPECT_EQ(t.encode(-1.0f), 0);
  EXPECT_EQ(t.encode(2.0f), 255);
}

TEST(Mips, ChainEndsAtOneByOneAndLevelZeroIsBorrowed) {
  std::vector<uint8_t> base(4 * 1 * 4, 255);
  std::vector<MipLevel> levels = build_mip_levels(base, 4, 1, 3, false);
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_EQ(levels[0].bytes.data(), base.data());
  EXPECT_EQ(levels[1].width, 2u);
  EXPECT_EQ(levels[2].width, 1u);
  EXPECT_EQ(levels[2].height, 1u);
  EXPECT_EQ(levels[2].bytes.size(), 4u);
  EXPECT_EQ(build_mip_levels(base, 1, 1, 1, false).size(), 1u);
}


// Every byte of whole chains over noisy fixtures, pinned by hash: odd sides, sides of 1, and alpha
// that is often 0 so that some blocks are fully transparent. Catches any change to the averaging.
uint64_t chain_hash(const std::vector<MipLevel>& chain) {
  uint64_t h = 14695981039346656037ull;
  for (const MipLevel& l : chain)
    for (uint8_t b : l.bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

std::vector<uint8_t> noisy_texels(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (size_t i = 0; i < px.size(); ++i) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    bool alpha = i % 4 == 3;
    px[i] = static_cast<uint8_t>(alpha && seed % 3 != 0 ? 0 : seed >> 8);
  }
  return px;
}

TEST(Mips, WholeChainsOverNoiseArePinned) {
  struct Case {
    const char* name;
    uint32_t w, h;
    bool linear;
    uint64_t want;
  } cases[] = {
      {"srgb_37x23", 37, 23, false, 5629076279238251152ull},
      {"srgb_64x64", 64, 64, false, 16257688949286128613ull},
      {"srgb_1x9", 1, 9, false, 7627467010314463669ull},
      {"srgb_9x1", 9, 1, false, 4564495822287022180ull},
      {"linear_37x23", 37, 23, true, 3667043423789663967ull},
      {"linear_1x9", 1, 9, true, 3953084895771650688ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> px = noisy_texels(c.w, c.h, 2463534242u + c.w * 31 + c.h);
    EXPECT_EQ(chain_hash(build_mip_chain(px, c.w, c.h, c.linear)), c.want);
  }
}

// The wide kernel against the portable one, level by level down whole chains: sides that are odd, of
// 1, or leave a few texels past the last 16, under each alpha pattern. Every level must match byte
// for byte; each level is made from the portable kernel's level above it. Neighbouring to_srgb
// indices mostly share a byte, which would hide a float result one step off (a fused multiply-add,
// a sum in another order), so the chains are also made through a to_srgb whose neighbours differ;
// such a change shows in about one texel in 20 000, hence a large noisy fixture.
enum class AlphaPattern { Opaque, Clear, Noise, MostlyClear, OnOff };

std::vector<uint8_t> patterned_texels(uint32_t w, uint32_t h, AlphaPattern pattern, uint32_t seed) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (size_t i = 0; i < px.size(); ++i) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    uint8_t v = static_cast<uint8_t>(seed >> 8);
    if (i % 4 == 3) {
      switch (pattern) {
        case AlphaPattern::Opaque: v = 255; break;
        case AlphaPattern::Clear: v = 0; break;
        case AlphaPattern::Noise: break;
        case AlphaPattern::MostlyClear: v = seed % 3 != 0 ? 0 : v; break;
        case AlphaPattern::OnOff: v = seed % 2 != 0 ? 0 : 255; break;
      }
    }
    px[i] = v;
  }
  return px;
}

TEST(Mips, WideKernelMatchesPortable) {
  if (!wide_srgb_supported()) GTEST_SKIP() << "this CPU lacks AVX-512 VBMI: the wide kernel is not run here";
  MipTables built = MipTables::build(), scattered = built;
  for (int i = 0; i < 4096; ++i) scattered.to_srgb[i] = static_cast<uint8_t>(i * 37 + i / 256);
  const std::pair<uint32_t, uint32_t> sizes[] = {{2, 2}, {32, 2}, {34, 6}, {37, 23},  {1, 9},
                                                 {9, 1}, {33, 1}, {2, 33}, {250, 17}, {1024, 1024}};
  const std::pair<AlphaPattern, const char*> patterns[] = {{AlphaPattern::Opaque, "opaque"},
                                                           {AlphaPattern::Clear, "clear"},
                                                           {AlphaPattern::Noise, "noise"},
                                                           {AlphaPattern::MostlyClear, "mostly_clear"},
                                                           {AlphaPattern::OnOff, "on_off"}};
  for (const MipTables* tables : {&built, &scattered}) {
    for (auto [width, height] : sizes) {
      for (auto [pattern, name] : patterns) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " " << name
                                        << (tables == &built ? "" : " through the scattered to_srgb"));
        std::vector<uint8_t> level = patterned_texels(width, height, pattern, 2463534242u + width * 131 + height);
        for (uint32_t w = width, h = height; w != 1 || h != 1;) {
          MipLevel portable = downsample_srgb_with(SrgbKernel::Portable, *tables, level, w, h);
          MipLevel wide = downsample_srgb_with(SrgbKernel::Wide, *tables, level, w, h);
          ASSERT_EQ(wide.owned.size(), portable.owned.size());
          auto at = std::mismatch(portable.owned.begin(), portable.owned.end(), wide.owned.begin()).first;
          ASSERT_TRUE(at == portable.owned.end())
              << "the level made from " << w << "x" << h << " first differs at byte " << at - portable.owned.begin();
          level = portable.owned, w = portable.width, h = portable.height;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quarlo::renderer
