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

// Sector 0 (0..2 x 0..2) with sector 1 (2..4) beside it and sector 2 (0..2 x 2..4) above it. Sector 0
// has a vertex at (2, 1), which cuts sector 1's west edge: the shared side is two portal lines.
MapDef three_rooms() {
  return map_of({sector({{0, 0}, {2, 0}, {2, 1}, {2, 2}, {0, 2}}), sector(rect(2, 0, 4, 2)), sector(rect(0, 2, 2, 4))});
}

TEST(SectorMap, OutOfRangeSectorsAnswerZeroOrEmpty) {
  SectorMap map = SectorMap::create(three_rooms());
  const size_t bad = map.sector_count();
  for (size_t s : {bad, bad + 7, std::numeric_limits<size_t>::max()}) {
    EXPECT_EQ(map.floor(s), 0);
    EXPECT_EQ(map.ceiling(s), 0);
    EXPECT_EQ(map.light(s), 0);
    EXPECT_EQ(map.vertex_range(s), VertexRange{});
    EXPECT_TRUE(map.sector_lines(s).empty());
    map.set_light(s, 0.5f);
  }
  EXPECT_TRUE(map.take_dirty().empty());
  EXPECT_EQ(map.ceiling(0), 3);
}

TEST(SectorMap, SetLightStoresAClampedLevelAndMarksOnlyItsSector) {
  struct Case {
    float level;
    float want;
  } cases[] = {{2.5f, 1}, {-1, 0}, {0.25f, 0.25f}, {std::nanf(""), 1}, {std::numeric_limits<float>::infinity(), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    SectorMap map = SectorMap::create(three_rooms());
    map.set_light(1, c.level);
    EXPECT_EQ(map.light(1), c.want);
    EXPECT_EQ(map.take_dirty(), (std::vector<size_t>{1}));
  }
}

TEST(SectorMap, MarkDirtyReachesSectorsAcrossPortalsAndAtCorners) {
  SectorMap map = SectorMap::create(three_rooms());
  size_t portals_to_1 = 0;
  for (size_t l : map.sector_lines(0)) portals_to_1 += map.lines()[l].back == 1u;
  ASSERT_EQ(portals_to_1, 2u);  // two pieces of one side
  map.mark_dirty(1);
  EXPECT_EQ(map.take_dirty(), (std::vector<size_t>{0, 1, 2})) << "the third room touches the second at a corner";
  EXPECT_TRUE(map.take_dirty().empty());
  map.mark_dirty(0);
  EXPECT_EQ(map.take_dirty(), (std::vector<size_t>{0, 1, 2}));
}

// The line of `sector` whose back is `back`, first in its list.
size_t portal_line(const SectorMap& map, size_t sector, size_t back) {
  for (size_t l : map.sector_lines(sector))
    if (map.lines()[l].back == back) return l;
  ADD_FAILURE() << "no portal";
  return 0;
}

TEST(SectorMap, MapLineTagPrefersThisSide) {
  struct Case {
    const char* name;
    std::vector<WallDef> walls;
    int64_t want;
  } cases[] = {
      // Sector 1's edge 3 runs down x = 2; its twin is sector 0's first piece of edge 1.
      {"own tag 0, twin's 7", {{.sector = 1, .edge = 3, .tag = 0}, {.sector = 0, .edge = 1, .tag = 7}}, 7},
      {"own tag 3 wins", {{.sector = 1, .edge = 3, .tag = 3}, {.sector = 0, .edge = 1, .tag = 7}}, 3},
      {"no WallDef", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapDef def = three_rooms();
    def.walls = c.walls;
    SectorMap map = SectorMap::create(std::move(def));
    size_t l = 0;
    for (size_t k : map.sector_lines(1))
      if (map.lines()[k].edge == 3 && map.lines()[k].a == PlanVec{2, 1}) l = k;
    MapLine ml = map.map_line(l);
    EXPECT_EQ(ml.sector, 1u);
    EXPECT_EQ(ml.edge, 3u);
    EXPECT_EQ(ml.back, 0u);
    EXPECT_EQ(ml.line, l);
    EXPECT_EQ(ml.tag, c.want);
  }
}

TEST(SectorMap, OpeningUsesCurrentHeights) {
  MapDef def = map_of({sector(rect(0, 0, 2, 2), {}, 0, 3), sector(rect(2, 0, 4, 2), {}, 0, 0)});  // a shut door
  SectorMap map = SectorMap::create(std::move(def));
  auto door = map.opening(portal_line(map, 0, 1));
  ASSERT_TRUE(door);
  EXPECT_EQ(door->bottom, 0);
  EXPECT_EQ(door->top, 0);
  EXPECT_FALSE(map.opening(map.sector_lines(0)[0]));  // one-sided
}

TEST(SectorMap, BlockingAndOpaqueFromEitherSide) {
  MapDef def = three_rooms();
  def.walls = {{.sector = 1, .edge = 3, .blocking = true}, {.sector = 2, .edge = 0, .opaque = true}};
  SectorMap map = SectorMap::create(std::move(def));
  size_t from0 = portal_line(map, 0, 1);
  size_t from1 = *map.lines()[from0].twin;
  EXPECT_TRUE(map.line_blocking(from0));
  EXPECT_TRUE(map.line_blocking(from1));
  EXPECT_FALSE(map.line_opaque(from0));
  size_t up = portal_line(map, 0, 2);
  EXPECT_TRUE(map.line_opaque(up));
  EXPECT_TRUE(map.line_opaque(*map.lines()[up].twin));
  EXPECT_FALSE(map.line_blocking(up));
}

}  // namespace
}  // namespace quarlo::sector
