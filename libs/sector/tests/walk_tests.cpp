#include <gtest/gtest.h>

#include <cmath>

#include "map_fixtures.h"
#include "quarlo/sector/map.h"

namespace quarlo::sector {
namespace {

using fixtures::map_of;
using fixtures::rect;
using fixtures::sector;

// Room A (0..4, ceiling 4) and room B (4..8, ceiling 3): the portal's opening spans 0..3.
MapDef tall_and_low() {
  MapDef def = fixtures::two_rooms();
  def.sectors[0].ceiling = 4;
  return def;
}

TEST(Sight, PortalOpeningsWallsAndEyes) {
  SectorMap map = SectorMap::create(tall_and_low());
  EXPECT_TRUE(map.sight({1, 2, 1.5}, {7, 2, 1.5}));
  EXPECT_FALSE(map.sight({1, 2, 3.9}, {7, 2, 2.5}));  // 3.2 at the portal, above its top
  EXPECT_TRUE(map.sight({1, 2, 3.9}, {7, 2, 1}));
  EXPECT_FALSE(map.sight({-1, 2, 1}, {7, 2, 1}));      // off the map
  EXPECT_FALSE(map.sight({1, 2, 4 + 1e-8}, {2, 2, 1}));
  EXPECT_TRUE(map.sight({1, 2, 4}, {2, 2, 1}));        // exactly at the ceiling

  MapDef opaque = tall_and_low();
  WallDef w;
  w.sector = 1;
  w.edge = 3;
  w.opaque = true;
  opaque.walls.push_back(w);
  EXPECT_FALSE(SectorMap::create(opaque).sight({1, 2, 1.5}, {7, 2, 1.5}));

  SectorMap apart = SectorMap::create(map_of({sector(rect(0, 0, 4, 4)), sector(rect(5, 0, 9, 4))}));
  EXPECT_FALSE(apart.sight({1, 2, 1.5}, {7, 2, 1.5}));

  SectorMap door = SectorMap::create(fixtures::door_between_rooms());
  EXPECT_FALSE(door.sight({1, 2, 1}, {8, 2, 1}));
  EXPECT_TRUE(door.sight({1, 2, 0}, {8, 2, 0}));
  EXPECT_TRUE(door.sight({1, 2, 1e-10}, {8, 2, 0}));
}

TEST(Trace, PlanesWallsSkyAndDegenerateRays) {
  MapDef def = tall_and_low();
  SectorMap map = SectorMap::create(def);
  struct Case {
    const char* name;
    MapPoint o, d;
    double max;
    TraceKind kind;
    std::optional<size_t> sector;
    MapPoint at;
  };
  const Case cases[] = {
      {"down to the floor", {1, 2, 1.5}, {0, 0, -1}, 2, TraceKind::Floor, 0, {1, 2, 0}},
      {"down, too short", {1, 2, 1.5}, {0, 0, -3}, 1, TraceKind::None, 0, {1, 2, 0.5}},
      {"up to the ceiling", {1, 2, 1.5}, {0, 0, 1}, 5, TraceKind::Ceiling, 0, {1, 2, 4}},
      {"east through the portal to B's wall", {1, 2, 1.5}, {1, 0, 0}, 20, TraceKind::Wall, 1, {8, 2, 1.5}},
      {"east above the opening: an upper wall", {1, 2, 3.5}, {1, 0, 0}, 20, TraceKind::Wall, 0, {4, 2, 3.5}},
      {"short horizontal", {1, 2, 1.5}, {2, 0, 0}, 4, TraceKind::None, 1, {5, 2, 1.5}},
      {"zero direction", {1, 2, 1.5}, {0, 0, 0}, 4, TraceKind::None, 0, {1, 2, 1.5}},
      {"max 0", {1, 2, 1.5}, {1, 0, 0}, 0, TraceKind::None, 0, {1, 2, 1.5}},
      {"off the map", {-1, 2, 1.5}, {1, 0, 0}, 4, TraceKind::None, std::nullopt, {-1, 2, 1.5}},
  };
  for (const Case& c : cases) {
    Trace t = map.trace(c.o, c.d, c.max);
    EXPECT_EQ(t.kind, c.kind) << c.name;
    EXPECT_EQ(t.sector, c.sector) << c.name;
    EXPECT_NEAR(t.x, c.at.x, 1e-12) << c.name;
    EXPECT_NEAR(t.y, c.at.y, 1e-12) << c.name;
    EXPECT_NEAR(t.z, c.at.z, 1e-12) << c.name;
    EXPECT_EQ(t.line.has_value(), c.kind == TraceKind::Wall) << c.name;
  }
  Trace floor = map.trace({1, 2, 1.5}, {0, 0, -1}, 2);
  EXPECT_EQ(floor.z, 0);  // exactly the plane
  Trace wall = map.trace({1, 2, 3.5}, {1, 0, 0}, 20);
  ASSERT_TRUE(wall.line);
  EXPECT_EQ(wall.line->sector, 0u);
  EXPECT_EQ(wall.line->back, 1u);
}

TEST(Trace, SkyGapAboveAPortalBetweenSkySectors) {
  MapDef def = tall_and_low();
  def.sectors[0].sky = true;
  SectorMap ordinary = SectorMap::create(def);
  EXPECT_EQ(ordinary.trace({1, 2, 3.5}, {1, 0, 0}, 20).kind, TraceKind::Wall);
  EXPECT_EQ(ordinary.trace({1, 2, 1.5}, {0, 0, 1}, 5).kind, TraceKind::Sky);
  def.sectors[1].sky = true;
  Trace gap = SectorMap::create(def).trace({1, 2, 3.5}, {1, 0, 0}, 20);
  EXPECT_EQ(gap.kind, TraceKind::Sky);
  ASSERT_TRUE(gap.line);
  EXPECT_EQ(gap.line->back, 1u);
  EXPECT_EQ(gap.x, 4);
}

TEST(UseLine, ShutDoorsTaggedPortalsWallsAndNothing) {
  SectorMap door = SectorMap::create(fixtures::door_between_rooms());
  Body body;
  door.place(body, 3, 2);
  auto line = door.use_line(body, 0, 2);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->sector, 0u);
  EXPECT_EQ(line->back, 1u);

  MapDef corridor = fixtures::corridor_of_three();
  SectorMap open = SectorMap::create(corridor);
  open.place(body, 3, 2);
  EXPECT_EQ(open.use_line(body, 0, 2), std::nullopt);            // open portal, nothing within reach
  auto far = open.use_line(body, 0, 10);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->sector, 2u);                                      // the far wall
  EXPECT_EQ(far->back, std::nullopt);

  WallDef tagged;
  tagged.sector = 1;
  tagged.edge = 3;  // the first room's portal seen from the middle room
  tagged.tag = 7;
  corridor.walls.push_back(tagged);
  SectorMap switched = SectorMap::create(corridor);
  auto hit = switched.use_line(body, 0, 2);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->tag, 7);
  EXPECT_EQ(hit->sector, 0u);

  Body lost;
  lost.x = -5;
  EXPECT_EQ(open.use_line(lost, 0, 2), std::nullopt);
}

}  // namespace
}  // namespace quarlo::sector
