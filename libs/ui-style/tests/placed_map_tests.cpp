#include "quarlo/ui_style/placed_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace quarlo::ui {
namespace {

PlacedRect stamped(uint64_t frame, float x) { return PlacedRect{{{x, 0}, {x + 1, 1}}, {}, frame}; }

// Runs of neighbouring slots form when keys crowd; erasing from the middle of a run must keep every
// later key of the run reachable. Checked against an ordered map over several fill and prune rounds.
TEST(UiPlacedMap, MatchesAnOrderedMapThroughGrowthReplacementAndPruning) {
  std::mt19937_64 rng(7);
  PlacedMap map;
  std::map<uint64_t, PlacedRect> want;
  std::vector<uint64_t> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back((rng() | 1) >> (i % 3 == 0 ? 40 : 0));  // some small keys
  uint64_t frame = 0;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 1500; ++i) {
      const uint64_t key = keys[rng() % keys.size()];
      const PlacedRect r = stamped(frame + rng() % 100, float(i));
      map.put(key, r);
      want[key] = r;
    }
    frame += 60;
    map.erase_older_than(frame, 20);
    std::erase_if(want, [&](const auto& kv) { return kv.second.frame + 20 < frame; });
    SCOPED_TRACE(round);
    ASSERT_EQ(map.size(), want.size());
    for (uint64_t key : keys) {
      const PlacedRect* got = map.find(key);
      const auto it = want.find(key);
      ASSERT_EQ(got != nullptr, it != want.end()) << key;
      if (got) {
        EXPECT_EQ(got->rect, it->second.rect);
      }
    }
  }
}

TEST(UiPlacedMap, AnEmptyMapFindsNothingAndKeyZeroIsRefused) {
  PlacedMap map;
  EXPECT_EQ(map.find(5), nullptr);
  map.erase_older_than(1000, 1);
  EXPECT_DEATH(map.put(0, {}), "ui_style: element key 0");
}

}  // namespace
}  // namespace quarlo::ui
