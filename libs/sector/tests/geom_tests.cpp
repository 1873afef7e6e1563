#include <gtest/gtest.h>

#include <cmath>

#include "map_fixtures.h"
#include "quarlo/sector/geom.h"

namespace quarlo::sector {
namespace {

TEST(PointInRing, HalfOpenBoundaryRule) {
  const auto square = fixtures::rect(0, 0, 1, 1);
  struct Case {
    const char* name;
    PlanVec p;
    bool want;
  } cases[] = {
      {"west side", {0, 0.5}, true},  {"south side", {0.5, 0}, true}, {"east side", {1, 0.5}, false},
      {"north side", {0.5, 1}, false}, {"centre", {0.5, 0.5}, true},  {"outside", {1.5, 0.5}, false},
      {"south-west corner", {0, 0}, true}, {"NaN", {NAN, 0.5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(point_in_ring(c.p, square), c.want);
    EXPECT_EQ(point_in_ring(c.p, fixtures::reversed(square)), c.want);  // either winding
  }
}

TEST(PointInSectorDef, PointsInAHoleAreOutside) {
  SectorDef s = fixtures::sector(fixtures::rect(0, 0, 4, 4), {fixtures::rect(1, 1, 3, 3)});
  EXPECT_FALSE(point_in_sector_def({2, 2}, s));
  EXPECT_TRUE(point_in_sector_def({0.5, 2}, s));
  EXPECT_TRUE(point_in_sector_def({3, 2}, s));   // the hole's east side belongs to the sector
  EXPECT_FALSE(point_in_sector_def({1, 2}, s));  // its west side to the hole
}

TEST(PlanPrimitives, DegenerateInputs) {
  SegmentPoint c = closest_on_segment({3, 4}, {1, 1}, {1, 1});
  EXPECT_EQ(c.t, 0);
  EXPECT_EQ(c.point, (PlanVec{1, 1}));
  EXPECT_FALSE(line_intersection({0, 0}, {1, 0}, {0, 1}, {1, 1}));  // parallel
  EXPECT_FALSE(line_intersection({0, 0}, {1, 0}, {2, 0}, {3, 0}));  // collinear
  auto hit = line_intersection({0, 0}, {4, 0}, {1, -1}, {1, 3});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->t, 0.25);
  EXPECT_EQ(hit->u, 0.25);
  auto off = line_intersection({0, 0}, {1, 0}, {3, -1}, {3, 1});  // beyond the segment: not range-checked
  ASSERT_TRUE(off);
  EXPECT_EQ(off->t, 3);
}

TEST(PlanPrimitives, PointAtGivesTheEndsBitForBit) {
  // 1e16 + (1 - 1e16) rounds to 0, so only the exact rule yields b at t = 1.
  PlanVec a{1e16, 0.1}, b{1, 0.7};
  EXPECT_EQ(point_at(a, b, 0), a);
  EXPECT_EQ(point_at(a, b, 1), b);
  EXPECT_EQ(point_at({0, 0}, {4, 2}, 0.5), (PlanVec{2, 1}));
}

TEST(PlanPrimitives, OrientationAreaAndDistances) {
  EXPECT_GT(orient({0, 0}, {1, 0}, {0, 1}), 0);
  EXPECT_LT(orient({0, 0}, {1, 0}, {0, -1}), 0);
  EXPECT_EQ(orient({0, 0}, {1, 1}, {2, 2}), 0);
  EXPECT_EQ(signed_area2(fixtures::rect(0, 0, 2, 3)), 12);
  EXPECT_EQ(signed_area2(fixtures::reversed(fixtures::rect(0, 0, 2, 3))), -12);
  EXPECT_FALSE(is_valid_ring(std::vector<PlanVec>{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_FALSE(is_valid_ring(std::vector<PlanVec>{{0, 0}, {1, 0}}));
  EXPECT_EQ(segment_distance({5, 4}, {0, 0}, {2, 0}), 5);    // beyond the end: to the end point
  EXPECT_EQ(segment_distance2({1, -3}, {0, 0}, {2, 0}), 9);  // beside the segment
  EXPECT_EQ(segment_distance2({3, 3}, {1, 1}, {1, 1}), 8);   // zero length
}

}  // namespace
}  // namespace quarlo::sector
