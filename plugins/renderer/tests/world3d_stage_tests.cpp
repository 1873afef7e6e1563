// The CPU side of the world pass's stages: bloom level sizes and its soft-knee prefilter, storage
// growth of the skinned buffers, and the GPU timing line.
#include <gtest/gtest.h>

#include "world3d_bloom.h"
#include "world3d_gpu_stats.h"
#include "world3d_skinned.h"

namespace quarlo::renderer {
namespace {

TEST(World3dStages, BloomLevelSizes) {
  std::array<RenderSize, kBloomLevels> hd = bloom_level_sizes({1280, 720});
  const RenderSize want[] = {{640, 360}, {320, 180}, {160, 90}, {80, 45}, {40, 22}};
  for (uint32_t i = 0; i < kBloomLevels; ++i) EXPECT_EQ(hd[i], want[i]) << i;
  for (RenderSize s : bloom_level_sizes({1, 1})) EXPECT_EQ(s, (RenderSize{1, 1}));
  EXPECT_EQ(bloom_level_sizes({3, 100})[4], (RenderSize{1, 3}));
}

TEST(World3dStages, BloomPrefilterKeepsWhatIsAboveTheThreshold) {
  struct Case {
    float brightness, threshold, exposure, keep;
  } cases[] = {
      {1.2f, 1, 1, 0.245f / 1.2f},  // the knee: soft = 0.7^2 / 2
      {0.8f, 1, 1, 0.045f / 0.8f},
      {0.4f, 1, 1, 0},
      {3, 1, 1, 2.0f / 3},          // above the knee: the part above the threshold
      {0.6f, 1, 2, 0.245f / 1.2f},  // judged after exposure: as 1.2
      {0.2f, -1, 1, 1},             // a threshold below 0 counts as 0
  };
  for (const Case& c : cases)
    EXPECT_NEAR(bloom_prefilter_weight(c.brightness, c.threshold, c.exposure), c.keep, 1e-4) << c.brightness;
}

TEST(World3dStages, StorageGrowsToThePowerOfTwo) {
  EXPECT_EQ(grown_storage_size(257 * kJointBytes), 16384u);
  EXPECT_EQ(grown_storage_size(65 * kInstanceBytes), 8192u);
  EXPECT_EQ(grown_storage_size(4096), 4096u);
}

TEST(World3dStages, GpuTimingLine) {
  EXPECT_EQ(gpu_stats_text(120, {1.204, 0, 0.1}), "gpu ms (120 frames): world 1.20, bloom 0.00, tonemap 0.10, total 1.30");
}

}  // namespace
}  // namespace quarlo::renderer
