#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "map_fixtures.h"
#include "quarlo/sector/def.h"

namespace quarlo::sector {
namespace {

using fixtures::sector;

TEST(EdgePoints, NumberingRunsOverTheOutlineThenEachHole) {
  SectorDef s = sector({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{{1, 1}, {2, 1}, {1, 2}}});
  EXPECT_EQ(s.edge_count(), 7u);
  struct Case {
    size_t edge;
    std::optional<Edge> want;
  } cases[] = {
      {0, Edge{{0, 0}, {4, 0}}},
      {3, Edge{{0, 4}, {0, 0}}},  // the outline's closing edge
      {4, Edge{{1, 1}, {2, 1}}},  // the hole's first edge continues the count
      {6, Edge{{1, 2}, {1, 1}}},  // the hole's closing edge
      {7, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    auto got = s.edge_points(c.edge);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->a, c.want->a);
      EXPECT_EQ(got->b, c.want->b);
    }
  }
}

TEST(EdgePoints, EmptyRingsAddNothing) {
  SectorDef s = sector({{0, 0}, {4, 0}, {4, 4}}, {{}, {{1, 1}, {2, 1}, {1, 2}}});
  EXPECT_EQ(s.edge_count(), 6u);
  auto edge = s.edge_points(3);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->a, (PlanVec{1, 1}));
}

TEST(WallDefLookup, LastEntryNamingBothNumbersWins) {
  MapDef def = fixtures::map_of({sector(fixtures::rect(0, 0, 1, 1)), sector(fixtures::rect(1, 0, 2, 1)),
                                 sector(fixtures::rect(2, 0, 3, 1))});
  def.walls = {WallDef{.sector = 0, .edge = 2, .tag = 5}, WallDef{.sector = 2, .edge = 0, .tag = 1},
               WallDef{.sector = 0, .edge = 2, .tag = 9}};
  const WallDef* got = find_wall_def(def, 0, 2);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->tag, 9);
  EXPECT_EQ(find_wall_def(def, 2, 0)->tag, 1);  // (0, 2) does not style (2, 0)
  EXPECT_EQ(find_wall_def(def, 2, 2), nullptr);
}

TEST(Surface, EffectiveScaleFallsBackToTwo) {
  struct Case {
    float scale;
    float want;
  } cases[] = {{0.5f, 0.5f}, {0, 2}, {-1, 2}, {std::numeric_limits<float>::infinity(), 2}, {std::nanf(""), 2}};
  for (const Case& c : cases) {
    Surface s;
    s.scale = c.scale;
    EXPECT_EQ(s.effective_scale(), c.want) << c.scale;
  }
}

}  // namespace
}  // namespace quarlo::sector
