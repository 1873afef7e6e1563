#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "map_fixtures.h"
#include "quarlo/sector/ao.h"
#include "quarlo/sector/map.h"
#include "quarlo/sector/mesh.h"
#include "quarlo/sector/reach.h"

namespace quarlo::sector {
namespace {

using fixtures::map_of;
using fixtures::rect;
using fixtures::sector;

TEST(Path, PortalMidpointsInWalkingOrder) {
  SectorMap alone = SectorMap::create(map_of({sector(rect(0, 0, 4, 4))}));
  EXPECT_EQ(alone.path(0, 0), std::vector<PlanVec>{});
  EXPECT_EQ(alone.path(0, 1), std::nullopt);
  SectorMap two = SectorMap::create(fixtures::two_rooms());
  EXPECT_EQ(two.path(0, 1), (std::vector<PlanVec>{{4, 2}}));
  SectorMap three = SectorMap::create(fixtures::corridor_of_three());
  EXPECT_EQ(three.path(0, 2), (std::vector<PlanVec>{{4, 2}, {8, 2}}));
  EXPECT_EQ(three.path(2, 0), (std::vector<PlanVec>{{8, 2}, {4, 2}}));

  MapDef blocked = fixtures::corridor_of_three();
  WallDef w;
  w.sector = 2;
  w.edge = 3;
  w.blocking = true;
  blocked.walls.push_back(w);
  EXPECT_EQ(SectorMap::create(blocked).path(0, 2), std::nullopt);
}

TEST(Path, ShutDoorsCloseRoutesUntilAMoverOpensThem) {
  SectorMap map = SectorMap::create(fixtures::door_between_rooms());
  EXPECT_EQ(map.path(0, 2), std::nullopt);
  map.move_plane(1, Plane::Ceiling, 1e-9, 0);
  (void)map.update({}, 0);  // the report is not under test
  EXPECT_EQ(map.path(0, 2), std::nullopt);  // 1e-9 m counts as shut
  map.move_plane(1, Plane::Ceiling, 0.01, 0);
  (void)map.update({}, 0);
  EXPECT_EQ(map.path(0, 2), (std::vector<PlanVec>{{4, 2}, {5, 2}}));  // too low to walk, still open
}

TEST(Path, TheShorterSumBeatsFewerPortals) {
  // A tall strip S; G touches its east side at the bottom, M the middle, and M touches G's top.
  MapDef def = map_of({sector(rect(0, 0, 2, 20)), sector(rect(2, 0, 4, 2)), sector(rect(2, 2, 4, 11))});
  SectorMap map = SectorMap::create(def);
  EXPECT_EQ(map.path(0, 1), (std::vector<PlanVec>{{2, 6.5}, {3, 2}}));
}

TEST(Movers, DoorOpensAtSpeedAndReportsOnce) {
  SectorMap map = SectorMap::create(fixtures::door_between_rooms());
  map.move_plane(1, Plane::Ceiling, 3, 2);
  EXPECT_TRUE(map.update({}, 0.5).empty());
  EXPECT_EQ(map.ceiling(1), 1);
  EXPECT_TRUE(map.update({}, 0.5).empty());
  EXPECT_EQ(map.ceiling(1), 2);
  EXPECT_EQ(map.update({}, 0.5), std::vector<size_t>{1});
  EXPECT_EQ(map.ceiling(1), 3);
  EXPECT_TRUE(map.movers().empty());
  EXPECT_EQ(map.take_dirty(), (std::vector<size_t>{0, 1, 2}));
  EXPECT_TRUE(map.update({}, 0.5).empty());

  map.move_plane(1, Plane::Floor, 1, 0);  // speed 0 jumps
  EXPECT_EQ(map.update({}, std::numeric_limits<double>::quiet_NaN()), std::vector<size_t>{1});
  EXPECT_EQ(map.floor(1), 1);

  map.move_plane(1, Plane::Ceiling, -5, 100);  // below the floor: stops at it
  map.move_plane(1, Plane::Floor, 0, 100);
  map.move_plane(1, Plane::Ceiling, -4, 100);  // replaces, keeps its place
  ASSERT_EQ(map.movers().size(), 2u);
  EXPECT_EQ(map.movers()[0].target, -4);
  EXPECT_EQ(map.update({}, 1), std::vector<size_t>{1});  // both stop: reported once
  EXPECT_EQ(map.ceiling(1), 1);  // stopped at the floor as it was when the ceiling moved
  EXPECT_EQ(map.floor(1), 0);

  (void)map.take_dirty();
  map.move_plane(0, Plane::Floor, 0, 1);  // already there
  EXPECT_EQ(map.update({}, 1), std::vector<size_t>{0});
  EXPECT_TRUE(map.take_dirty().empty());
}

TEST(Movers, ClosingPlanesStopAtTheFirstBody) {
  SectorMap map = SectorMap::create(fixtures::door_between_rooms());
  map.move_plane(1, Plane::Ceiling, 3, 0);
  (void)map.update({}, 0);  // opened
  Body body;
  map.place(body, 4.5, 2);
  std::vector<Body> bodies{body};
  Body far;
  map.place(far, 8, 2);
  bodies.push_back(far);
  map.move_plane(1, Plane::Ceiling, 0, 1);
  EXPECT_TRUE(map.update(bodies, 1).empty());
  EXPECT_EQ(map.ceiling(1), 2);
  EXPECT_EQ(map.update(bodies, 1), std::vector<size_t>{1});
  EXPECT_EQ(map.ceiling(1), body.z + 1.75);
  EXPECT_TRUE(map.update(bodies, 1).empty());
  EXPECT_EQ(map.ceiling(1), 1.75);

  // Opening ignores bodies; a rising lift stops with the body's head at the lowest ceiling over it.
  map.move_plane(1, Plane::Ceiling, 2.5, 0);
  (void)map.update(bodies, 0);
  EXPECT_EQ(map.ceiling(1), 2.5);
  map.move_plane(1, Plane::Floor, 2, 10);
  EXPECT_EQ(map.update(bodies, 1), std::vector<size_t>{1});
  EXPECT_EQ(map.floor(1), 2.5 - 1.75);

  // A body that does not overlap the sector never stops it.
  std::vector<Body> only_far{far};
  map.move_plane(1, Plane::Ceiling, map.floor(1), 0);
  (void)map.update(only_far, 0);
  EXPECT_EQ(map.ceiling(1), map.floor(1));
}

TEST(LightReach, RadiusHeightAndOrder) {
  SectorMap two = SectorMap::create(fixtures::two_rooms());
  EXPECT_EQ(light_reach(two, -1, 2, 1, 10), std::nullopt);
  EXPECT_EQ(light_reach(two, 1, 2, 1, 3), std::vector<size_t>{0});      // 3 m: not above 9
  EXPECT_EQ(light_reach(two, 1, 2, 1, 3.01), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(light_reach(two, 1, 2, 1, 0), std::vector<size_t>{0});
  EXPECT_EQ(light_reach(two, 1, 2, 1, std::nan("")), std::vector<size_t>{0});

  MapDef low = fixtures::two_rooms();
  low.sectors[0].ceiling = 6;
  low.sectors[1].ceiling = 2;
  SectorMap dz = SectorMap::create(low);
  EXPECT_EQ(light_reach(dz, 3, 2, 5, 3), std::vector<size_t>{0});  // 1 + 9 is not below 9
  EXPECT_EQ(light_reach(dz, 3, 2, 4.5, 3), (std::vector<size_t>{0, 1}));

  SectorMap door = SectorMap::create(fixtures::door_between_rooms());
  EXPECT_EQ(light_reach(door, 3, 2, 0, 10), std::vector<size_t>{0});
  door.move_plane(1, Plane::Ceiling, 0.1, 0);
  (void)door.update({}, 0);
  EXPECT_EQ(light_reach(door, 3, 2, 0, 10), (std::vector<size_t>{0, 1, 2}));

  SectorMap row = SectorMap::create(fixtures::corridor_of_three());
  EXPECT_EQ(light_reach(row, 3, 2, 1, 4.5), (std::vector<size_t>{0, 1}));  // second portal 5 m away
  EXPECT_EQ(light_reach(row, 3, 2, 1, 5.5), (std::vector<size_t>{0, 1, 2}));

  // Sectors 2, 5 and 7 in a row; the others far off.
  std::vector<SectorDef> sectors;
  for (int i = 0; i < 8; ++i) sectors.push_back(sector(rect(100 + 10 * i, 100, 104 + 10 * i, 104)));
  sectors[2] = sector(rect(0, 0, 4, 4));
  sectors[5] = sector(rect(4, 0, 8, 4));
  sectors[7] = sector(rect(8, 0, 12, 4));
  SectorMap scattered = SectorMap::create(map_of(sectors));
  EXPECT_EQ(light_reach(scattered, 6, 2, 1, 3), (std::vector<size_t>{2, 5, 7}));
}

TEST(Build, RefusesWithEveryProblemOrKeepsTheWarnings) {
  MapDef bad = map_of({sector(rect(0, 0, 4, 4)), sector({{10, 10}, {11, 10}})});
  auto failed = SectorMap::build(bad);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().size(), check_map(bad).size());
  ASSERT_GE(failed.error().size(), 2u);
  EXPECT_TRUE(failed.error().front().is_error());
  EXPECT_FALSE(failed.error().back().is_error());  // no player

  auto built = SectorMap::build(map_of({sector(rect(0, 0, 4, 4))}));
  ASSERT_TRUE(built.ok());
  ASSERT_EQ(built->warnings().size(), 1u);
  EXPECT_EQ(built->warnings()[0].message, "the map has no player thing");
  MapMesh mesh = built->mesh();
  EXPECT_EQ(built->ao().size(), mesh.vertices.size());
  EXPECT_EQ(size_t{built->vertex_range(0).first} + built->vertex_range(0).count, mesh.vertices.size());
}

TEST(AmbientOcclusion, OpenClosedAndOffTheMap) {
  SectorMap open = SectorMap::create(map_of({sector(rect(0, 0, 100, 100), {}, 0, 50)}));
  EXPECT_EQ(ao_at_vertex(open, {50, 50, 0.25}, {0, 0, 1}), 1.0f);
  EXPECT_EQ(ao_at_vertex(open, {-5, 50, 0.25}, {0, 0, 1}), 1.0f);
  MapDef sky = map_of({sector(rect(0, 0, 100, 100), {}, 0, 1)});
  sky.sectors[0].sky = true;
  EXPECT_EQ(ao_at_vertex(SectorMap::create(sky), {50, 50, 0.25}, {0, 0, 1}), 1.0f);
  EXPECT_LT(ao_at_vertex(SectorMap::create(map_of({sector(rect(0, 0, 100, 100), {}, 0, 1)})), {50, 50, 0.25},
                         {0, 0, 1}),
            1.0f);
  // Every ray meets the floor at its start: the lowest value.
  EXPECT_EQ(ao_at_vertex(open, {50, 50, 0}, {0, 0, -1}), 0.4f);
}

TEST(AmbientOcclusion, PropertiesOnRandomRooms) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    MapDef def = fixtures::room_columns(seed, 4, 3);
    def.sectors[0].ceiling = def.sectors[0].floor + 0.2;  // a slit
    auto built = SectorMap::build(def);
    ASSERT_TRUE(built.ok()) << seed;
    SectorMap& map = *built;
    const std::vector<uint8_t> baked(map.ao().begin(), map.ao().end());
    for (uint8_t b : baked) EXPECT_GE(b, 102);
    for (uint32_t i = 0; i < map.vertex_range(0).count; ++i) EXPECT_EQ(baked[i], 255);
    std::vector<VertexRange> before;
    for (size_t s = 0; s < map.sector_count(); ++s) before.push_back(map.vertex_range(s));
    map.move_plane(1, Plane::Floor, -1, 0);
    (void)map.update({}, 0);  // the report is not under test
    // The first move cut the walls around sector 1 for its heights: every vertex of the plain mesh keeps
    // the byte baked with the floor where it was, and the mesh carries the map's bytes.
    std::span<const uint8_t> ao = map.ao();
    MapMesh after = map.mesh();
    ASSERT_EQ(ao.size(), after.vertices.size());
    for (size_t i = 0; i < after.vertices.size(); ++i) EXPECT_EQ(after.vertices[i].light[1], ao[i]);
    std::vector<MeshVertex> moved = map.sector_mesh(1);
    for (size_t i = 0; i < moved.size(); ++i) EXPECT_EQ(moved[i].light[1], ao[map.vertex_range(1).first + i]);
    for (size_t s = 0; s < map.sector_count(); ++s) {
      MeshBuilder b;
      mesh_sector(map, s, b);
      const size_t plain = b.vertices.size() - b.cuts.size();
      EXPECT_TRUE(std::equal(baked.begin() + before[s].first, baked.begin() + before[s].first + plain,
                             ao.begin() + map.vertex_range(s).first))
          << "sector " << s;
    }
  }
  // The floor corners of a crawlway are darker than those of a room of the same plan.
  auto corner_ao = [](double ceiling) {
    auto map = SectorMap::build(map_of({sector(rect(0, 0, 6, 3), {}, 0, ceiling)}));
    std::vector<int> out;
    for (size_t i = 0; i < 6; ++i) out.push_back(map->ao()[i]);
    return out;
  };
  std::vector<int> crawl = corner_ao(0.5), room = corner_ao(3);
  for (size_t i = 0; i < 6; ++i) EXPECT_LT(crawl[i], room[i]) << i;
}


// The baked bytes themselves, pinned where they were recorded (x86-64 with glibc's libm, whose cos and
// sin make the ray set): a low room's bytes one by one, and a hash over every byte of maps with doors,
// pillars, raised floors and sky, and one over the bytes of the plain mesh alone (every vertex but the
// wall cuts, which blend theirs): the same bytes the mesh had before its walls were cut.
uint64_t fnv1a(std::span<const uint8_t> bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

std::vector<uint8_t> plain_mesh_bytes(const SectorMap& map) {
  std::vector<uint8_t> out;
  for (size_t s = 0; s < map.sector_count(); ++s) {
    MeshBuilder b;
    mesh_sector(map, s, b);
    const auto first = map.ao().begin() + map.vertex_range(s).first;
    out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(b.vertices.size() - b.cuts.size()));
  }
  return out;
}

TEST(AmbientOcclusion, BakedBytesArePinnedOnThisPlatform) {
#if !(defined(__x86_64__) && defined(__GLIBC__))
  GTEST_SKIP() << "the bytes are pinned for x86-64 with glibc only";
#endif
  auto low = SectorMap::build(map_of({sector(rect(0, 0, 6, 3), {}, 0, 1.5)}));
  ASSERT_TRUE(low.ok());
  const std::vector<int> low_bytes{113, 110, 102, 114, 112, 102, 116, 109, 105, 117, 108, 102, 115, 111,
                                    111, 112, 122, 117, 120, 120, 115, 111, 111, 112, 122, 117, 120, 120};
  EXPECT_EQ(std::vector<int>(low->ao().begin(), low->ao().end()), low_bytes);

  MapDef stepped = fixtures::corridor_of_three();
  stepped.sectors[1].floor = 0.5;
  stepped.sectors[1].ceiling = 4;
  stepped.sectors[1].sky = true;
  stepped.sectors[2].sky = true;
  struct Case {
    const char* name;
    MapDef def;
    uint64_t want, plain;
  } cases[] = {
      {"door_between_rooms", fixtures::door_between_rooms(), 17031398977192386713ull, 6283101869112865665ull},
      {"stepped_sky_corridor", stepped, 12021545195913191739ull, 17850541386512390909ull},
      {"room_columns_1", fixtures::room_columns(1, 4, 3), 6705257711009068444ull, 6705257711009068444ull},
      {"room_columns_2", fixtures::room_columns(2, 5, 4), 3359171312191227475ull, 3359171312191227475ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto map = SectorMap::build(c.def);
    ASSERT_TRUE(map.ok());
    EXPECT_EQ(fnv1a(map->ao()), c.want);
    EXPECT_EQ(fnv1a(plain_mesh_bytes(*map)), c.plain);
  }
}

}  // namespace
}  // namespace quarlo::sector
