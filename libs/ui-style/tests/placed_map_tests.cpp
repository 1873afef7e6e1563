#include "quarlo/ui_style/placed_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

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

// A hint is a slot index remembered from an earlier put. After the map has grown, pruned or reused the
// slot for another key, a hint must fall back to the real lookup, for reading and for writing.
TEST(UiPlacedMap, AStaleSlotHintFallsBackToTheLookup) {
  PlacedMap map;
  const uint32_t a = map.put(11, stamped(1, 1));
  EXPECT_EQ(map.put(11, stamped(1, 2), a), a);  // a good hint replaces in place
  EXPECT_EQ(map.find(11, a)->rect.min.x, 2);
  EXPECT_EQ(map.find(12, a), nullptr);  // another key's slot: 12 is not there
  EXPECT_EQ(map.find(11, PlacedMap::kNoSlot)->rect.min.x, 2);
  EXPECT_EQ(map.find(11, 1u << 20)->rect.min.x, 2);  // past the table

  // Written through another key's slot: the hint is ignored, both records stand.
  const uint32_t b = map.put(12, stamped(1, 3), a);
  EXPECT_NE(b, a);
  EXPECT_EQ(map.find(11, b)->rect.min.x, 2);
  EXPECT_EQ(map.find(12, a)->rect.min.x, 3);

  // Growing moves every record; the old hints still find the right ones.
  std::vector<std::pair<uint64_t, uint32_t>> hints;
  for (uint64_t key = 100; key < 400; ++key) hints.emplace_back(key, map.put(key, stamped(1, float(key))));
  for (const auto& [key, hint] : hints) {
    ASSERT_NE(map.find(key, hint), nullptr) << key;
    EXPECT_EQ(map.find(key, hint)->rect.min.x, float(key));
  }
  EXPECT_EQ(map.find(11, a)->rect.min.x, 2);

  // Pruned: the hinted slot is free or holds a key moved back into it; neither is the pruned key.
  const uint32_t old = map.put(7, stamped(0, 7));
  map.erase_older_than(100, 10);
  EXPECT_EQ(map.find(7, old), nullptr);
  EXPECT_EQ(map.find(11, a), nullptr);
  EXPECT_EQ(map.size(), 0u);
  // The key comes back; whatever slot it lands in, its old hint leads to it or to nothing wrong.
  map.put(7, stamped(200, 70));
  map.put(8, stamped(200, 80), old);
  EXPECT_EQ(map.find(7, old)->rect.min.x, 70);
  EXPECT_EQ(map.find(8, old)->rect.min.x, 80);
}

TEST(UiPlacedMap, AnEmptyMapFindsNothingAndKeyZeroIsRefused) {
  PlacedMap map;
  EXPECT_EQ(map.find(5), nullptr);
  map.erase_older_than(1000, 1);
  EXPECT_DEATH(map.put(0, {}), "ui_style: element key 0");
}

}  // namespace
}  // namespace quarlo::ui
