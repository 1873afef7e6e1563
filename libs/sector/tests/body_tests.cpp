#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "map_fixtures.h"
#include "quarlo/sector/map.h"

namespace quarlo::sector {
namespace {

using fixtures::map_of;
using fixtures::rect;
using fixtures::sector;

Body placed(const SectorMap& map, double x, double y) {
  Body b;
  map.place(b, x, y);
  return b;
}

TEST(MoveBody, WallStopsSlidesAndCorners) {
  SectorMap map = SectorMap::create(map_of({sector(rect(0, 0, 10, 10))}));
  Body b = placed(map, 5, 5);
  auto line = map.move_body(b, 10, 0);
  EXPECT_EQ(b.x, 5 + 10 * (0.45 - 1e-6 / 10));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->edge, 1u);  // the east wall

  Body touching = placed(map, 9.5, 5);
  EXPECT_TRUE(map.move_body(touching, 1, 0));
  EXPECT_EQ(touching.x, 9.5);

  Body diagonal = placed(map, 5, 5);
  line = map.move_body(diagonal, 10, 2);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->edge, 1u);
  EXPECT_NEAR(diagonal.x, 9.5, 1e-5);
  EXPECT_NEAR(diagonal.y, 7, 1e-5);

  Body corner = placed(map, 5, 5);
  map.move_body(corner, 10, 10);
  EXPECT_NEAR(corner.x, 9.5, 1e-5);
  EXPECT_NEAR(corner.y, 9.5, 1e-5);

  Body still = placed(map, 5, 5);
  still.sector.reset();
  still.z = -1;
  EXPECT_EQ(map.move_body(still, 0, 0), std::nullopt);
  EXPECT_EQ(still.sector, 0u);
  EXPECT_EQ(still.z, 0);  // lifted onto the floor
  for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    Body b2 = placed(map, 5, 5);
    EXPECT_EQ(map.move_body(b2, bad, 0), std::nullopt);
    EXPECT_EQ(b2.x, 5);
  }
}

TEST(MoveBody, StepsOpeningsAndBlockingPortals) {
  struct Case {
    const char* name;
    double back_floor, back_ceiling;
    bool blocking;
    bool crosses;
  };
  const Case cases[] = {
      {"step 0.75", 0.75, 3, false, true},       {"step 0.76", 0.76, 3, false, false},
      {"opening 1.75", 0, 1.75, false, true},    {"opening 1.74", 0, 1.74, false, false},
      {"shut door", 0, 0, false, false},         {"blocking portal", 0, 3, true, false},
  };
  for (const Case& c : cases) {
    MapDef def = fixtures::two_rooms();
    def.sectors[1].floor = c.back_floor;
    def.sectors[1].ceiling = c.back_ceiling;
    if (c.blocking) {
      WallDef w;
      w.sector = 1;
      w.edge = 3;
      w.blocking = true;
      def.walls.push_back(w);
    }
    SectorMap map = SectorMap::create(def);
    Body b = placed(map, 2, 2);
    auto line = map.move_body(b, 4, 0);
    if (c.crosses) {
      EXPECT_EQ(b.x, 6) << c.name;
      EXPECT_EQ(b.sector, 1u) << c.name;
      EXPECT_EQ(b.z, c.back_floor) << c.name;
      EXPECT_EQ(line, std::nullopt) << c.name;
    } else {
      EXPECT_NEAR(b.x, 3.5, 1e-5) << c.name;
      ASSERT_TRUE(line) << c.name;
      EXPECT_EQ(line->sector, 0u) << c.name;
      EXPECT_EQ(line->back, 1u) << c.name;
    }
  }
}

TEST(Fall, GravityGroundSnapLandingAndCeiling) {
  MapDef def = map_of({sector(rect(0, 0, 10, 10), {}, 0, 5)});
  SectorMap map = SectorMap::create(def);
  Body air = placed(map, 5, 5);
  air.z = 2;
  air.on_ground = false;
  map.fall(air, 0.1, 20);
  EXPECT_DOUBLE_EQ(air.vz, -2);
  EXPECT_DOUBLE_EQ(air.z, 1.8);

  Body jump = placed(map, 5, 5);
  jump.vz = 6;
  map.fall(jump, 1.0 / 60, 20);
  EXPECT_FALSE(jump.on_ground);
  EXPECT_GT(jump.z, 0);

  Body head = placed(map, 5, 5);
  head.z = 3;
  head.vz = 5;
  head.on_ground = false;
  map.fall(head, 0.1, 20);
  EXPECT_EQ(head.z, 5 - 1.75);
  EXPECT_EQ(head.vz, 0);

  Body land = placed(map, 5, 5);
  land.z = 0.01;
  land.vz = -5;
  land.on_ground = false;
  map.fall(land, 0.1, 20);
  EXPECT_EQ(land.z, 0);
  EXPECT_EQ(land.vz, 0);
  EXPECT_TRUE(land.on_ground);

  // A bad dt counts as 0: the snap still applies.
  for (double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0}) {
    Body b = placed(map, 5, 5);
    b.z = 0.5;
    map.fall(b, dt, 20);
    EXPECT_EQ(b.z, 0) << dt;
  }

  Body lost;
  lost.x = -5;
  lost.z = 7;
  map.fall(lost, 0.1, 20);
  EXPECT_EQ(lost.z, 7);
  EXPECT_EQ(lost.sector, std::nullopt);
}

TEST(Fall, GroundedBodyFollowsALiftDownOnlyWithinItsStep) {
  for (auto [drop, follows] : {std::pair{0.5, true}, std::pair{1.0, false}}) {
    SectorMap map = SectorMap::create(map_of({sector(rect(0, 0, 10, 10), {}, 0, 3)}));
    Body b = placed(map, 5, 5);
    map.move_plane(0, Plane::Floor, -drop, 0);
    (void)map.update({}, 0.1);  // the report is not under test
    map.fall(b, 1.0 / 60, 20);
    EXPECT_EQ(b.z == -drop, follows) << drop;
    EXPECT_EQ(b.on_ground, follows) << drop;
  }
}

TEST(Place, StandsOnTheFloorOrOnlySetsThePlanPosition) {
  MapDef def = map_of({sector(rect(0, 0, 4, 4), {}, 0.5, 3)});
  SectorMap map = SectorMap::create(def);
  Body b;
  b.vz = 3;
  map.place(b, 2, 2);
  EXPECT_EQ(b.z, 0.5);
  EXPECT_TRUE(b.on_ground);
  EXPECT_EQ(b.vz, 0);
  Body out;
  out.z = 9;
  out.vz = 3;
  map.place(out, -1, 2);
  EXPECT_EQ(out.x, -1);
  EXPECT_EQ(out.sector, std::nullopt);
  EXPECT_EQ(out.vz, 0);
  EXPECT_EQ(out.z, 9);
  EXPECT_FALSE(out.on_ground);
}

}  // namespace
}  // namespace quarlo::sector
