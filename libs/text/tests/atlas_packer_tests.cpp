#include "quarlo/text/atlas_packer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quarlo::text {
namespace {

struct Step {
  uint32_t w, h;
  std::optional<AtlasPos> want;
};

TEST(AtlasPacker, AllocatesOnShelvesWithTheGapAndTheHeightRule) {
  struct Case {
    std::string name;
    uint32_t width, height;
    std::vector<Step> steps;
  } cases[] = {
      {"shorter rectangle shares a shelf within the tolerance, a much shorter one opens its own",
       512, 512, {{10, 20, AtlasPos{0, 0}}, {10, 18, AtlasPos{11, 0}}, {10, 10, AtlasPos{0, 21}}}},
      {"taller rectangle never joins a lower shelf", 512, 512, {{10, 10, AtlasPos{0, 0}}, {10, 11, AtlasPos{0, 11}}}},
      {"width up to the last column but one", 512, 512, {{511, 5, AtlasPos{0, 0}}}},
      {"full width leaves no gap column", 512, 512, {{512, 5, std::nullopt}}},
      {"a shelf may end exactly at the bottom", 32, 16, {{10, 15, AtlasPos{0, 0}}}},
      {"no shelf whose gap row passes the bottom", 32, 15, {{10, 15, std::nullopt}}},
      {"earlier shelves take later rectangles that fit, then nothing is left",
       32, 31,
       {{10, 15, AtlasPos{0, 0}},
        {30, 14, AtlasPos{0, 16}},
        {20, 14, AtlasPos{11, 0}},
        {5, 14, std::nullopt},
        {0, 0, std::nullopt}}},
      {"a failed allocation changes nothing", 64, 20,
       {{10, 10, AtlasPos{0, 0}}, {10, 30, std::nullopt}, {10, 10, AtlasPos{11, 0}}}},
      {"a packer made with zero sides is one pixel", 0, 0, {{0, 0, AtlasPos{0, 0}}, {0, 0, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AtlasPacker packer(c.width, c.height, 4096);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      EXPECT_EQ(packer.allocate(c.steps[i].w, c.steps[i].h), c.steps[i].want);
    }
  }
}

TEST(AtlasPacker, SizesAndTheGrowthProposal) {
  struct Case {
    std::string name;
    uint32_t width, height, largest;
    AtlasSize want_size;
    uint32_t want_largest;
    std::optional<AtlasSize> want_grown;
  } cases[] = {
      {"square grows in height", 512, 512, 4096, {512, 512}, 4096, AtlasSize{512, 1024}},
      {"tall grows in width", 512, 1024, 4096, {512, 1024}, 4096, AtlasSize{1024, 1024}},
      {"wide grows in height", 2048, 1024, 4096, {2048, 1024}, 4096, AtlasSize{2048, 2048}},
      {"largest reached", 4096, 4096, 4096, {4096, 4096}, 4096, std::nullopt},
      {"zero sides become one, largest at least the sides", 0, 0, 16, {1, 1}, 16, AtlasSize{1, 2}},
      {"largest raised to the sides", 64, 32, 8, {64, 32}, 64, AtlasSize{64, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AtlasPacker packer(c.width, c.height, c.largest);
    EXPECT_EQ((AtlasSize{packer.width(), packer.height()}), c.want_size);
    EXPECT_EQ(packer.largest(), c.want_largest);
    EXPECT_EQ(packer.pixels().size(), size_t(c.want_size.width) * c.want_size.height);
    EXPECT_EQ(packer.grown_size(), c.want_grown);
  }
}

TEST(AtlasPacker, BlitsCopyPixelsAndGrowOneDirtyRectangle) {
  AtlasPacker packer(512, 512, 512);
  EXPECT_EQ(packer.take_dirty(), std::nullopt);
  std::vector<uint8_t> a(16, 7), b = {1, 2, 3, 4, 5, 6};
  packer.blit({0, 0}, 4, 4, a);
  packer.blit({100, 50}, 2, 3, b);
  packer.blit({300, 300}, 0, 5, {});  // empty: not dirty
  packer.blit({300, 300}, 5, 0, {});
  EXPECT_EQ(packer.copy_region({100, 50}, 2, 3), b);
  EXPECT_EQ(packer.copy_region({3, 3}, 2, 1), (std::vector<uint8_t>{7, 0}));
  EXPECT_EQ(packer.take_dirty(), (AtlasRect{0, 0, 102, 53}));
  EXPECT_EQ(packer.take_dirty(), std::nullopt);

  packer.blit({10, 10}, 0, 0, {});
  EXPECT_EQ(packer.take_dirty(), std::nullopt);
  packer.mark_all_dirty();
  EXPECT_EQ(packer.take_dirty(), (AtlasRect{0, 0, 512, 512}));
}

TEST(AtlasPackerDeathTest, BlitAndCopyOutsideTheAtlasStop) {
  AtlasPacker packer(16, 16, 16);
  std::vector<uint8_t> pixels(16, 1);
  EXPECT_DEATH(packer.blit({14, 0}, 4, 4, pixels), "blit outside the atlas");
  EXPECT_DEATH(packer.blit({0, 0}, 4, 4, std::vector<uint8_t>(3)), "blit source shorter");
  EXPECT_DEATH((void)packer.copy_region({0, 15}, 1, 2), "copy_region outside the atlas");
}

}  // namespace
}  // namespace quarlo::text
