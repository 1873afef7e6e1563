#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "map_fixtures.h"
#include "quarlo/sector/locate.h"
#include "quarlo/sector/map.h"

namespace quarlo::sector {
namespace {

using fixtures::map_of;
using fixtures::rect;
using fixtures::sector;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SectorAt, SharedSidesBelongToOneSector) {
  SectorMap side = SectorMap::create(map_of({sector(rect(0, 0, 1, 1)), sector(rect(1, 0, 2, 1))}));
  SectorMap stacked = SectorMap::create(map_of({sector(rect(0, 0, 1, 1)), sector(rect(0, 1, 1, 2))}));
  SectorMap pillar = SectorMap::create(map_of({sector(rect(0, 0, 4, 4), {rect(1, 1, 3, 3)})}));
  struct Case {
    const char* name;
    const SectorMap& map;
    PlanVec p;
    std::optional<size_t> want;
  } cases[] = {
      {"on the shared side: the +x sector", side, {1, 0.5}, 1},
      {"west side of the first", side, {0, 0.5}, 0},
      {"east side of the second", side, {2, 0.5}, std::nullopt},
      {"on a horizontal shared side: the upper sector", stacked, {0.5, 1}, 1},
      {"inside the pillar", pillar, {2, 2}, std::nullopt},
      {"between pillar and outline", pillar, {0.5, 2}, 0},
      {"outside the grid", pillar, {-3, 2}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.map.sector_at(c.p), c.want);
  }
}

TEST(FirstCrossing, TiesKeepTheEarlierLineAndTMinCuts) {
  SectorMap map = SectorMap::create(map_of({sector(rect(0, 0, 1, 1))}));
  // Leaving through the corner (1, 1): lines 1 (east) and 2 (north) both cross at t = 0.5.
  auto corner = first_crossing(map, 0, {0.5, 0.5}, {1.5, 1.5}, 0);
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->line, 1u);
  EXPECT_EQ(corner->t, 0.5);
  EXPECT_FALSE(first_crossing(map, 0, {0.5, 0.5}, {1.5, 1.5}, 0.75));
  EXPECT_FALSE(first_crossing(map, 0, {0.2, 0.5}, {0.8, 0.5}, 0));  // never leaves
  EXPECT_FALSE(first_crossing(map, 5, {0.5, 0.5}, {1.5, 1.5}, 0));  // no such sector
}

// A sector of 52 lines, enough for its point tests and crossings to be answered from the grid cells:
// the triangle (0, 0), (100, 0), (0, 100) whose south side is cut every 2 m and whose ring starts at
// (48, 0), on a cell border. Lines 0..25 run along the south side from x = 48 east, line 26 is the long
// slanted wall, which touches every cell, line 27 the west side, lines 28..51 the south side from x = 0
// to 48. Beyond the slanted wall lies a second, small sector whose lines share the cells.
SectorMap slanted_hall() {
  std::vector<PlanVec> points;
  for (int x = 48; x <= 100; x += 2) points.push_back({double(x), 0});
  points.push_back({0, 100});
  for (int x = 0; x <= 46; x += 2) points.push_back({double(x), 0});
  return SectorMap::create(map_of({sector(points), sector({{100, 0}, {100, 100}, {0, 100}})}));
}

TEST(SectorAt, ASectorOfManyLinesCountsEachLineOfThePointsRowOnce) {
  SectorMap map = slanted_hall();
  ASSERT_EQ(map.sector_lines(0).size(), 52u);
  struct Case {
    const char* name;
    PlanVec p;
    std::optional<size_t> want;
  } cases[] = {
      {"just inside the slanted wall, far west", {10, 89.9}, 0},
      {"just beyond it", {10, 90.1}, 1},
      {"just inside it further east", {14, 85.9}, 0},
      {"just inside it in the middle", {30, 69.9}, 0},
      {"on the south side", {50, 0}, 0},
      {"on the west side", {0, 50}, 0},
      {"near the east corner", {99.95, 0.04}, 0},
      {"west of the hall", {-0.01, 50}, std::nullopt},
      {"south of the hall", {30, -0.01}, std::nullopt},
      {"in the second sector", {60, 60}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(map.sector_at(c.p), c.want);
  }
}

TEST(FirstCrossing, ASectorOfManyLinesFindsTheSameLineFromTheCells) {
  SectorMap map = slanted_hall();
  struct Case {
    const char* name;
    PlanVec a, b;
    std::optional<Crossing> want;
  } cases[] = {
      {"through the slanted wall", {48, 48}, {50.5, 50.5}, Crossing{26, 0.8}},
      // Line 51 is met first, in the cell west of the border; line 0 ties with it and is earlier.
      {"through the first point, on a cell border", {47.5, 1}, {48.5, -1}, Crossing{0, 0.5}},
      {"through the south side", {31, 1}, {31, -1}, Crossing{43, 0.5}},
      {"short of every wall", {20, 20}, {22, 21}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = first_crossing(map, 0, c.a, c.b, 0);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->line, c.want->line);
    EXPECT_EQ(got->t, c.want->t);
  }
}

TEST(FollowSegment, WalksThroughPortalsAndStopsAtWalls) {
  // Three rooms in a row, and a fourth beyond a wall above the first.
  SectorMap map = SectorMap::create(map_of({sector(rect(0, 0, 1, 1)), sector(rect(1, 0, 2, 1)), sector(rect(2, 0, 3, 1)),
                                            sector(rect(0, 1.5, 1, 2.5))}));
  EXPECT_EQ(follow_segment(map, 0, {0.5, 0.5}, {2.5, 0.6}), 2u);
  EXPECT_EQ(follow_segment(map, 0, {0.5, 0.5}, {0.4, 0.7}), 0u);
  EXPECT_EQ(follow_segment(map, 0, {0.5, 0.5}, {0.5, 2}), std::nullopt);  // ends in sector 3 past a wall
}

TEST(CircleSectors, OnlyPortalsNearerThanTheRadiusCount) {
  SectorMap map = SectorMap::create(map_of({sector(rect(0, 0, 1, 1)), sector(rect(1, 0, 2, 1)), sector(rect(5, 0, 6, 1))}));
  struct Case {
    const char* name;
    PlanVec center;
    std::optional<size_t> sector;
    double radius;
    std::vector<size_t> want;
  } cases[] = {
      {"radius 0: own sector", {0.9, 0.5}, 0, 0, {0}},
      {"negative radius as 0", {0.9, 0.5}, 0, -2, {0}},
      {"NaN radius as 0", {0.9, 0.5}, 0, NAN, {0}},
      {"exactly r from the portal", {0.75, 0.5}, 0, 0.25, {0}},
      {"nearer than r", {0.8, 0.5}, 0, 0.25, {0, 1}},
      {"no sector, near the portal", {1, 0.5}, std::nullopt, 0.1, {0, 1}},
      {"one-sided walls add nothing", {5.5, 0.5}, 2, 3, {2}},
      {"no sector, nothing near", {10, 10}, std::nullopt, 0.5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(circle_sectors(map, c.center, c.sector, c.radius), c.want);
  }
}

TEST(SupportRange, HighestFloorAndLowestCeiling) {
  SectorMap map =
      SectorMap::create(map_of({sector(rect(0, 0, 1, 1), {}, 0, 3), sector(rect(1, 0, 2, 1), {}, 0.5, 2.5)}));
  Body body;
  body.x = 0.9, body.y = 0.5, body.radius = 0.25, body.sector = 0;
  Support s = support_range(map, body);
  EXPECT_EQ(s.floor, 0.5);
  EXPECT_EQ(s.ceiling, 2.5);
  body.x = 0.5;  // the portal is 0.5 away
  s = support_range(map, body);
  EXPECT_EQ(s.floor, 0);
  EXPECT_EQ(s.ceiling, 3);
  Body lost;
  lost.x = 20, lost.y = 20, lost.z = 1.25;
  s = support_range(map, lost);
  EXPECT_EQ(s.floor, 1.25);
  EXPECT_EQ(s.ceiling, kInf);
}

}  // namespace
}  // namespace quarlo::sector
