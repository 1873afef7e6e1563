// ui_flat_table_tests.cpp: the flat tables behind the UI's per-frame id bookkeeping: growth keeps
// every entry, a clear forgets them all while keeping the storage.
#include <gtest/gtest.h>

#include "ns/ui/flat_table.h"

namespace quarlo::script {
namespace {

struct SameHash {  // every key collides: probing alone must keep them apart
  size_t operator()(uint64_t) const { return 7; }
};
struct Plain {
  size_t operator()(uint64_t k) const { return k; }
};

TEST(UiFlatTable, GrowsClearsAndSurvivesCollisions) {
  FlatMap<uint64_t, uint32_t, Plain> map;
  for (uint64_t k = 1; k <= 1000; ++k) map[k * 64] = static_cast<uint32_t>(k);
  EXPECT_EQ(map.size(), 1000u);
  for (uint64_t k = 1; k <= 1000; ++k) {
    auto* e = map.find(k * 64);
    ASSERT_NE(e, map.end()) << k;
    EXPECT_EQ(e->second, k);
  }
  EXPECT_FALSE(map.contains(65));
  map.clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_FALSE(map.contains(64));
  EXPECT_EQ(++map[64], 1u);  // a fresh entry starts from its default

  FlatSet<uint64_t, SameHash> set;
  for (uint64_t k = 0; k < 40; ++k) EXPECT_TRUE(set.insert(k));
  EXPECT_FALSE(set.insert(5));
  EXPECT_EQ(set.size(), 40u);
  FlatSet<uint64_t, SameHash> other;
  swap(set, other);
  EXPECT_TRUE(other.contains(39));
  EXPECT_FALSE(set.contains(39));
}

}  // namespace
}  // namespace quarlo::script
