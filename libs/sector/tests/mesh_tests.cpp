#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <span>

#include "map_fixtures.h"
#include "quarlo/sector/crease.h"
#include "quarlo/sector/mesh.h"

namespace quarlo::sector {
namespace {

using fixtures::map_of;
using fixtures::rect;
using fixtures::sector;

using Bytes4 = std::array<int8_t, 4>;
using Light4 = std::array<uint8_t, 4>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

size_t t_junctions(const MapMesh& mesh);

MapDef room_4x4(bool sky = false) {
  MapDef def = map_of({sector(rect(0, 0, 4, 4))});
  def.sectors[0].sky = sky;
  return def;
}

TEST(MeshPacking, RoundsHalvesAwayFromZeroAndClamps) {
  struct Case {
    float in;
    uint8_t light;
    int8_t snorm;
  };
  const Case cases[] = {
      {0.5f, 128, 64},  {-0.5f, 0, -64},  {2.0f, 255, 127},   {-2.0f, 0, -127},
      {kNaN, 255, 0},   {kInf, 255, 127}, {1.0f, 255, 127},   {0.0f, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(light_byte(c.in), c.light) << c.in;
    EXPECT_EQ(pack_snorm8(c.in), c.snorm) << c.in;
  }
  EXPECT_EQ(pack_tangent({0, 0, 1}, {1, 0, 0}, {0, -1, 0}), (Bytes4{127, 0, 0, -127}));
  EXPECT_EQ(pack_tangent({0, 0, -1}, {1, 0, 0}, {0, -1, 0}), (Bytes4{127, 0, 0, 127}));
}

TEST(MeshUv, FlatAndWallCoordinatesFollowScaleOffsetAndPeg) {
  Surface s;
  s.scale = 2;
  s.offset = {0.5f, 0};
  EXPECT_EQ(flat_uv(s, 3, 5), (math::Vec2{2.0f, -2.5f}));
  for (float bad : {0.0f, -1.0f, kNaN, kInf}) {
    s.scale = bad;
    EXPECT_EQ(flat_uv(s, 3, 5), (math::Vec2{2.0f, -2.5f})) << bad;
  }
  EXPECT_EQ(peg_anchor(Peg::World, 1, 2), 0);
  EXPECT_EQ(peg_anchor(Peg::Top, 1, 2), 2);
  EXPECT_EQ(peg_anchor(Peg::Bottom, 1, 2), 1);

  // A floor vertex at (3, 5) in the mesh.
  MapDef def = map_of({sector(rect(0, 0, 3, 5))});
  def.sectors[0].floor_surface.offset = {0.5f, 0};
  MapMesh mesh = SectorMap::create(def).mesh();
  int seen = 0;
  for (size_t i = 0; i < 6; ++i)
    if (mesh.vertices[i].position == math::Vec3{3, 5, 0}) {
      EXPECT_EQ(mesh.vertices[i].uv, (math::Vec2{2.0f, -2.5f}));
      ++seen;
    }
  EXPECT_GT(seen, 0);
}

TEST(MeshUv, TopPegHangsTheTextureFromTheTop) {
  MapDef def = map_of({sector(rect(0, 0, 4, 4), {}, 0, 2)});
  def.sectors[0].wall.offset = {0, 0.25f};
  WallDef w;
  w.edge = 0;
  w.peg = Peg::Top;
  def.walls.push_back(w);
  MapMesh mesh = SectorMap::create(def).mesh();
  // Floor 6, ceiling 6, then edge 0's wall: bottom a, bottom b, top b, top a.
  EXPECT_FLOAT_EQ(mesh.vertices[12].uv.y, 1.25f);
  EXPECT_FLOAT_EQ(mesh.vertices[13].uv.y, 1.25f);
  EXPECT_FLOAT_EQ(mesh.vertices[14].uv.y, 0.25f);
  EXPECT_FLOAT_EQ(mesh.vertices[15].uv.y, 0.25f);
  EXPECT_FLOAT_EQ(mesh.vertices[13].uv.x, 2.0f);  // 4 m along the ring at scale 2
}

TEST(MapMeshBytes, FourByFourRoom) {
  MapDef def = room_4x4();
  def.sectors[0].floor_surface.material = 2;
  def.sectors[0].ceiling_surface.material = 1;
  MapMesh mesh = SectorMap::create(def).mesh();
  ASSERT_EQ(mesh.vertices.size(), 28u);
  EXPECT_EQ(mesh.triangle_count(), 12u);
  EXPECT_FALSE(mesh.has_sky);
  ASSERT_EQ(mesh.groups.size(), 3u);
  EXPECT_EQ(mesh.groups[0], (DrawGroup{0, 24, 0, 0}));  // 8 wall triangles
  EXPECT_EQ(mesh.groups[1], (DrawGroup{24, 6, 1, 0}));
  EXPECT_EQ(mesh.groups[2], (DrawGroup{30, 6, 2, 0}));
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(mesh.vertices[i].normal, (Bytes4{0, 0, 127, 0}));
    EXPECT_EQ(mesh.vertices[i].tangent, (Bytes4{127, 0, 0, -127}));
    EXPECT_EQ(mesh.vertices[i + 6].normal, (Bytes4{0, 0, -127, 0}));
    EXPECT_EQ(mesh.vertices[i + 6].tangent, (Bytes4{127, 0, 0, 127}));
  }
  // Edge 0 runs east from (0, 0) to (4, 0): normal north, creases 255 at the crease and 3 m * 12 off.
  const std::array<math::Vec3, 4> corners{{{0, 0, 0}, {4, 0, 0}, {4, 0, 3}, {0, 0, 3}}};
  const std::array<Light4, 4> light{{{255, 255, 255, 219}, {255, 255, 255, 219}, {255, 255, 219, 255},
                                     {255, 255, 219, 255}}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(mesh.vertices[12 + k].position, corners[k]);
    EXPECT_EQ(mesh.vertices[12 + k].normal, (Bytes4{0, 127, 0, 0}));
    EXPECT_EQ(mesh.vertices[12 + k].light, light[k]);
  }
  // Floors run counter-clockwise seen from above, ceilings from below.
  for (const DrawGroup& g : mesh.groups) {
    for (uint32_t i = g.first; i < g.first + g.count; i += 3) {
      auto p = [&](int k) { return mesh.vertices[mesh.indices[i + k]].position; };
      float cz = (p(1).x - p(0).x) * (p(2).y - p(0).y) - (p(1).y - p(0).y) * (p(2).x - p(0).x);
      if (g.material == 2) EXPECT_GT(cz, 0);
      if (g.material == 1) EXPECT_LT(cz, 0);
    }
  }
  std::vector<uint8_t> bytes = mesh.vertex_bytes();
  ASSERT_EQ(bytes.size(), 28u * 32);
  EXPECT_EQ(decode_mesh_vertex(std::span(bytes).subspan(12 * 32)), mesh.vertices[12]);
  std::vector<uint8_t> index_bytes = mesh.index_bytes();
  ASSERT_EQ(index_bytes.size(), mesh.indices.size() * 4);
  EXPECT_EQ(index_bytes[4], mesh.indices[1] & 0xff);
  EXPECT_EQ(index_bytes[5], 0);
}

// The heights of sector s's wall vertices at plan point (x, y) whose normal bytes are (nx, ny), ascending:
// one wall edge's bottom, cuts and top.
std::vector<float> edge_heights(const SectorMap& map, const MapMesh& mesh, size_t s, float x, float y, int nx, int ny) {
  std::vector<float> out;
  const VertexRange r = map.vertex_range(s);
  for (uint32_t i = r.first; i < r.first + r.count; ++i) {
    const MeshVertex& v = mesh.vertices[i];
    if (v.position.x == x && v.position.y == y && v.normal[0] == nx && v.normal[1] == ny) out.push_back(v.position.z);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A wall is cut only where another sector's floor or ceiling lies strictly inside it: a map without a
// height change at a line has the plain mesh (4 per wall part, 3 per flat triangle). Room B east of room
// A, with B's floor and ceiling as given: the heights up A's south wall at its east end, where B's wall
// stands, show where it is cut. A shut door's walls, and those around it, are cut for its heights from
// the start (two cuts held to each part per room at each of its jambs).
TEST(MapMeshBytes, WallsAreCutOnlyWhereAHeightFallsInsideThem) {
  MapDef grid;
  for (int j = 0; j < 40; ++j)
    for (int i = 0; i < 25; ++i) grid.sectors.push_back(sector(rect(4.0 * i, 4.0 * j, 4.0 * i + 4, 4.0 * j + 4)));
  auto rooms = [](double floor, double ceiling) {
    MapDef def = fixtures::two_rooms();
    def.sectors[1].floor = floor;
    def.sectors[1].ceiling = ceiling;
    return def;
  };
  struct Case {
    const char* name;
    MapDef def;
    size_t vertices, triangles;
    std::vector<float> south_east;  // room A's south wall at (4, 0)
  } cases[] = {
      {"a 4 x 4 m room", room_4x4(), 28, 12, {0, 3}},
      {"25 x 40 rooms of one height", grid, 43480, 19740, {0, 3}},
      {"two rooms of one height", rooms(0, 3), 64, 28, {0, 3}},
      {"B's floor on A's ceiling", rooms(3, 4), 64, 28, {0, 3}},
      {"B's ceiling on A's floor", rooms(-1, 0), 64, 28, {0, 3}},
      {"B's floor strictly inside A's wall", rooms(0.5, 3), 66, 30, {0, 0.5f, 3}},
      {"B's floor and ceiling strictly inside", rooms(0.5, 2.5), 68, 32, {0, 0.5f, 2.5f, 3}},
      {"B's floor below A's: A's floor cuts B", rooms(-0.5, 3), 66, 30, {0, 3}},
      {"a shut door between two rooms", fixtures::door_between_rooms(), 116, 60, {0, 0, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SectorMap map = SectorMap::create(c.def);
    const MapMesh mesh = map.mesh();
    EXPECT_EQ(mesh.vertices.size(), c.vertices);
    EXPECT_EQ(mesh.triangle_count(), c.triangles);
    EXPECT_EQ(edge_heights(map, mesh, 0, 4, 0, 0, 127), c.south_east);
    EXPECT_EQ(t_junctions(mesh), 0u);
  }
}

// A lift in the corner north of a room's west wall (of the room's own heights, so nothing is cut at the
// build) runs its floor from 0 down below the room's floor and up to near its ceiling. Its first update
// lays the mesh out again, once: from then on the room's west wall has a vertex at the lift's floor
// where the lift's wall stands on it, and the lift's west wall one at the room's floor, wherever they
// are; the renderer's copy, kept by dirty ranges, is the fresh mesh at every step, without a T-junction.
TEST(MapMeshBytes, AMoversHeightsInsideANeighboursWallCutItAtEveryStep) {
  SectorMap map = SectorMap::create(map_of({sector(rect(0, 0, 8, 4)), sector(rect(0, 4, 2, 6))}));
  MapMesh copy = map.mesh();
  EXPECT_EQ(copy.vertices.size(), 74u) << "no height changes at a line";
  EXPECT_EQ(edge_heights(map, copy, 0, 0, 4, 127, 0), (std::vector<float>{0, 3}));
  const uint64_t layout = map.mesh_layout();
  int steps = 0;
  for (double target : {-0.75, 2.5, 1.25}) {
    map.move_plane(1, Plane::Floor, target, 1);
    while (map.floor(1) != target) {
      SCOPED_TRACE(::testing::Message() << "the lift's floor at " << map.floor(1) << " towards " << target);
      (void)map.update({}, 0.25);
      ++steps;
      EXPECT_EQ(map.mesh_layout(), layout + 1) << "the layout changes once, at the first move";
      const std::vector<size_t> dirty = map.take_dirty();
      EXPECT_EQ(dirty, (std::vector<size_t>{0, 1}));
      if (steps == 1) {
        copy = map.mesh();  // what the renderer is sent again
      } else {
        for (const DirtyRange& d : map.dirty_ranges(dirty))
          std::copy(d.vertices.begin(), d.vertices.end(), copy.vertices.begin() + d.first);
      }
      const MapMesh fresh = map.mesh();
      ASSERT_EQ(copy.vertices.size(), fresh.vertices.size());
      EXPECT_EQ(copy.indices, fresh.indices);
      EXPECT_TRUE(std::equal(copy.vertices.begin(), copy.vertices.end(), fresh.vertices.begin()));
      EXPECT_EQ(t_junctions(copy), 0u);
      // At (0, 4): the room's west wall, cut at the lift's floor and ceiling held to it, and the lift's
      // west wall, cut at the room's floor and ceiling held to it.
      const float lift = static_cast<float>(map.floor(1));
      EXPECT_EQ(edge_heights(map, copy, 0, 0, 4, 127, 0), (std::vector<float>{0, std::clamp(lift, 0.0f, 3.0f), 3, 3}));
      EXPECT_EQ(edge_heights(map, copy, 1, 0, 4, 127, 0), (std::vector<float>{lift, std::clamp(0.0f, lift, 3.0f), 3, 3}));
    }
  }
  EXPECT_EQ(steps, 3 + 13 + 5);
  EXPECT_EQ(copy.vertices.size(), 74u + 8u) << "two cuts at the jamb end of each wall beside the lift";
}

TEST(MapMeshBytes, SkyRoomHasNoCeilingAndNoCeilingCrease) {
  MapMesh mesh = SectorMap::create(room_4x4(true)).mesh();
  ASSERT_EQ(mesh.vertices.size(), 22u);
  EXPECT_TRUE(mesh.has_sky);
  for (size_t i = 6; i < 22; ++i) {
    EXPECT_EQ(mesh.vertices[i].light[3], 0) << i;
    EXPECT_NE(mesh.vertices[i].light[2], 0) << i;
  }
}

TEST(MapMeshBytes, SectorLightIsTheFirstLightByte) {
  MapDef def = room_4x4();
  def.sectors[0].light = 0.5f;
  for (const MeshVertex& v : SectorMap::create(def).mesh().vertices) EXPECT_EQ(v.light[0], 128);
}

TEST(WallParts, PortalPartsByNeighbourHeightsAndSky) {
  struct Case {
    const char* name;
    bool sky_a, sky_b;
    double back_floor;
    size_t parts;
  };
  const Case cases[] = {
      {"two ordinary rooms", false, false, 0, 2},
      {"two sky rooms: no upper part", true, true, 0, 1},
      {"sky beside ordinary keeps its upper part", true, false, 0, 2},
      {"higher back floor", false, false, 0.5, 2},
  };
  for (const Case& c : cases) {
    MapDef def = fixtures::two_rooms();
    def.sectors[0].sky = c.sky_a;
    def.sectors[1].sky = c.sky_b;
    def.sectors[1].floor = c.back_floor;
    SectorMap map = SectorMap::create(def);
    size_t portal = map.sector_lines(0)[1];
    ASSERT_TRUE(map.lines()[portal].back) << c.name;
    WallParts parts = wall_parts(map, portal);
    EXPECT_EQ(parts.count, c.parts) << c.name;
    EXPECT_EQ(parts.parts[0].top, c.back_floor) << c.name;
    EXPECT_TRUE(parts.parts[0].floor_crease) << c.name;
  }
  // A grate adds a middle part across the opening, without creases.
  MapDef def = fixtures::two_rooms();
  WallDef grate;
  grate.edge = 1;
  grate.middle = Surface::defaults();
  def.walls.push_back(grate);
  SectorMap map = SectorMap::create(def);
  WallParts parts = wall_parts(map, map.sector_lines(0)[1]);
  ASSERT_EQ(parts.count, 3u);
  EXPECT_EQ(parts.parts[1].bottom, 0);
  EXPECT_EQ(parts.parts[1].top, 3);
  EXPECT_FALSE(parts.parts[1].floor_crease || parts.parts[1].ceiling_crease);
}

TEST(MapMeshBytes, ClosedDoorPartsArePresentAndKeepTheirCountWhenOpened) {
  SectorMap map = SectorMap::create(fixtures::door_between_rooms());
  // The room's line towards the door: lower part of zero height, upper part the door's face.
  WallParts parts = wall_parts(map, map.sector_lines(0)[1]);
  ASSERT_EQ(parts.count, 2u);
  EXPECT_EQ(parts.parts[0].bottom, parts.parts[0].top);
  EXPECT_EQ(parts.parts[1].bottom, 0);
  EXPECT_EQ(parts.parts[1].top, 3);
  std::vector<size_t> before;
  for (size_t s = 0; s < 3; ++s) before.push_back(map.sector_mesh(s).size());
  // 2 portals of 2 parts; 2 one-sided sides, each cut at either end at the floor and ceiling of the room there.
  EXPECT_EQ(before[1], 6u + 6u + 4u * 4u + 2u * (4u + 2u * 2u));
  map.move_plane(1, Plane::Ceiling, 2.5, 0);
  (void)map.update({}, 0.1);  // the report is the movers' business
  for (size_t s = 0; s < 3; ++s) EXPECT_EQ(map.sector_mesh(s).size(), before[s]) << s;
  std::vector<DirtyRange> ranges = map.dirty_ranges(map.take_dirty());
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[1].first, map.vertex_range(1).first);
  EXPECT_EQ(ranges[1].vertices[6].position.z, 2.5f);  // the first ceiling vertex
}

TEST(MapMeshBytes, DirtyRangesSkipOutOfRangeSectorsAndKeepListOrder) {
  SectorMap map = SectorMap::create(fixtures::corridor_of_three());
  const size_t list[] = {2, 99, 0};
  std::vector<DirtyRange> ranges = map.dirty_ranges(list);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].sector, 2u);
  EXPECT_EQ(ranges[0].first, map.vertex_range(2).first);
  EXPECT_EQ(ranges[1].sector, 0u);
  EXPECT_EQ(ranges[1].first, 0u);
  MapMesh mesh = map.mesh();
  EXPECT_TRUE(std::equal(ranges[0].vertices.begin(), ranges[0].vertices.end(),
                         mesh.vertices.begin() + map.vertex_range(2).first));
  EXPECT_EQ(MapMesh::range_bytes(ranges[0].vertices).size(), ranges[0].vertices.size() * 32);
}

// Rooms with pillars, some sky sectors and some doors shut: the vertex ranges cover the mesh back to
// back, and every sector re-meshes to its count at any heights. A sector's first move lays the mesh out
// again once; moving the same sectors on keeps that layout.
TEST(MapMeshBytes, RangesMatchTheMeshAtAnyHeights) {
  auto ranges_cover = [](const SectorMap& map, const MapMesh& mesh) {
    const size_t n = map.sector_count();
    ASSERT_EQ(mesh.vertex_ranges.size(), n);
    EXPECT_EQ(size_t{map.vertex_range(n - 1).first} + map.vertex_range(n - 1).count, mesh.vertices.size());
    uint32_t next = 0;
    for (size_t s = 0; s < n; ++s) {
      EXPECT_EQ(mesh.vertex_ranges[s], map.vertex_range(s));
      EXPECT_EQ(map.vertex_range(s).first, next);
      EXPECT_EQ(map.sector_mesh(s).size(), map.vertex_range(s).count) << s;
      next += map.vertex_range(s).count;
    }
    uint32_t indexed = 0;
    for (const DrawGroup& g : mesh.groups) {
      EXPECT_EQ(g.first, indexed);
      indexed += g.count;
    }
    EXPECT_EQ(indexed, mesh.indices.size());
  };
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    MapDef def = fixtures::room_columns(seed, 6, 4);
    std::mt19937 rng(seed);
    for (SectorDef& s : def.sectors) {
      if (rng() % 4 == 0) s.sky = true;
      if (rng() % 5 == 0) s.ceiling = s.floor;
    }
    SectorMap map = SectorMap::create(def);
    ranges_cover(map, map.mesh());
    const size_t n = map.sector_count();
    for (size_t s = 0; s < n; ++s) map.move_plane(s, rng() % 2 ? Plane::Floor : Plane::Ceiling, double(rng() % 7) - 2, 0);
    (void)map.update({}, 0);  // only the heights matter here
    const uint64_t layout = map.mesh_layout();
    const MapMesh moved = map.mesh();
    ranges_cover(map, moved);
    for (int round = 0; round < 2; ++round) {
      for (size_t s = 0; s < n; ++s)
        if (map.sector_moves(s)) map.move_plane(s, rng() % 2 ? Plane::Floor : Plane::Ceiling, double(rng() % 7) - 2, 0);
      (void)map.update({}, 0);
      EXPECT_EQ(map.mesh_layout(), layout) << "sectors that moved before keep the layout";
      const MapMesh again = map.mesh();
      EXPECT_EQ(again.vertex_ranges, moved.vertex_ranges);
      EXPECT_EQ(again.indices, moved.indices);
      ranges_cover(map, again);
    }
  }
}

// Per sector: the wall vertices standing on a flat (at its height) that are not corners of it, or that
// lie inside one of its triangles' edges (within 10 um, far more than f32 rounding at these sizes),
// where the flat and the wall would meet in a T-junction or beside a sliver of no area.
size_t walls_off_their_flats(const SectorMap& map) {
  MapMesh mesh = map.mesh();
  size_t off = 0;
  for (size_t s = 0; s < map.sector_count(); ++s) {
    const VertexRange r = map.vertex_range(s);
    for (int flat = 0; flat < 2; ++flat) {
      const float z = static_cast<float>(flat == 0 ? map.floor(s) : map.ceiling(s));
      const int8_t nz = flat == 0 ? 127 : -127;
      std::vector<std::array<math::Vec3, 3>> triangles;
      std::vector<math::Vec3> walls;
      for (uint32_t i = r.first; i < r.first + r.count; ++i) {
        const MeshVertex& v = mesh.vertices[i];
        if (v.normal[2] == nz && (i - r.first) % 3 == 0 && i + 2 < r.first + r.count)
          triangles.push_back({v.position, mesh.vertices[i + 1].position, mesh.vertices[i + 2].position});
        else if (v.normal[2] == 0 && v.position.z == z)
          walls.push_back(v.position);
      }
      if (triangles.empty()) continue;  // a sky sector's ceiling
      for (const math::Vec3& w : walls) {
        bool corner = false, inside_an_edge = false;
        for (const auto& t : triangles)
          for (int k = 0; k < 3; ++k) {
            const math::Vec3 a = t[k], b = t[(k + 1) % 3];
            corner |= a.x == w.x && a.y == w.y;
            const double cross = double(b.x - a.x) * (w.y - a.y) - double(b.y - a.y) * (w.x - a.x);
            const double along = double(b.x - a.x) * (w.x - a.x) + double(b.y - a.y) * (w.y - a.y);
            const double length2 = double(b.x - a.x) * (b.x - a.x) + double(b.y - a.y) * (b.y - a.y);
            if (std::abs(cross) < 1e-5 * std::sqrt(length2) && along > 1e-9 && along < length2 - 1e-9 &&
                !(a.x == w.x && a.y == w.y) && !(b.x == w.x && b.y == w.y))
              inside_an_edge = true;
          }
        if (!corner || inside_an_edge) ++off;
      }
    }
  }
  return off;
}

TEST(MapMeshBytes, FlatsShareEverySplitPointWithTheirWalls) {
  // A raised floor whose north edge a doorway and two solid blocks split at x = 3.1 and 4.7.
  MapDef doorway = map_of({sector(rect(0, 0, 8, 4), {}, 0.5, 3), sector(rect(0, 4, 3.1, 5.3), {}, 3, 3),
                           sector(rect(3.1, 4, 4.7, 5.3), {}, 0, 2.5), sector(rect(4.7, 4, 8, 5.3), {}, 3, 3),
                           sector(rect(0, 5.3, 8, 9), {}, 0, 3)});
  // The same with the raised floor's north edge slanting from (0, 3) to (8, 5): its split points lie on
  // it only as nearly as rounding allows.
  MapDef slanted = map_of({sector({{0, 0}, {8, 0}, {8, 5}, {0, 3}}, {}, 0.5, 3),
                           sector({{0, 3}, {3.1, 3.775}, {3.1, 5.5}, {0, 5.5}}, {}, 3, 3),
                           sector({{3.1, 3.775}, {4.7, 4.175}, {4.7, 5.5}, {3.1, 5.5}}, {}, 0, 2.5),
                           sector({{4.7, 4.175}, {8, 5}, {8, 5.5}, {4.7, 5.5}}, {}, 3, 3),
                           sector({{0, 5.5}, {8, 5.5}, {8, 9}, {0, 9}}, {}, 0, 3)});
  // A lowered floor with a pillar hole whose edge a sector inside it splits, walked clockwise.
  MapDef holed = map_of({sector(rect(0, 0, 6, 6), {fixtures::reversed(rect(2, 2, 4, 4))}, -0.5, 3),
                         sector(rect(2.5, 4, 3.5, 5), {}, 0, 3)});
  struct Case {
    const char* name;
    MapDef def;
  } cases[] = {{"doorway", doorway},
               {"slanted", slanted},
               {"holed", holed},
               {"room_columns_3", fixtures::room_columns(3, 5, 4)},
               {"room_columns_8", fixtures::room_columns(8, 6, 4)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SectorMap map = SectorMap::create(c.def);
    EXPECT_EQ(walls_off_their_flats(map), 0u);
    // Every piece of every ring is a side of exactly one flat triangle.
    for (size_t s = 0; s < map.sector_count(); ++s) {
      const FlatOutline& f = map.sector_flats(s);
      for (size_t k = 0; k + 1 < f.ring_starts.size(); ++k)
        for (size_t i = f.ring_starts[k]; i < f.ring_starts[k + 1]; ++i) {
          const size_t j = i + 1 == f.ring_starts[k + 1] ? f.ring_starts[k] : i + 1;
          size_t sides = 0;
          for (const Triangle& t : f.triangles)
            for (int e = 0; e < 3; ++e) {
              const uint32_t a = t[e], b = t[(e + 1) % 3];
              sides += (a == i && b == j) || (a == j && b == i);
            }
          EXPECT_EQ(sides, 1u) << "sector " << s << ", the piece from point " << i;
        }
    }
  }
  // The raised floor's outline holds the doorway's corners, so its edge there is three pieces.
  SectorMap map = SectorMap::create(doorway);
  const FlatOutline& raised = map.sector_flats(0);
  const std::vector<PlanVec> corners{{0, 0}, {8, 0}, {8, 4}, {4.7, 4}, {3.1, 4}, {0, 4}};
  ASSERT_EQ(raised.points.size(), corners.size());
  for (size_t i = 0; i < corners.size(); ++i) {
    EXPECT_NEAR(raised.points[i].x, corners[i].x, 1e-12) << i;  // a cut point is on the edge, within a rounding
    EXPECT_NEAR(raised.points[i].y, corners[i].y, 1e-12) << i;
  }
  EXPECT_EQ(raised.edges, (std::vector<size_t>{0, 1, 2, 2, 2, 3}));
  EXPECT_EQ(raised.triangles.size(), 4u);
}

// Mesh vertices lying inside an edge of a triangle of area, short of both its ends (within 10 um of the
// edge): T-junctions, along which the rasteriser leaves single pixels open.
size_t t_junctions(std::span<const MeshVertex> vertices, std::span<const uint32_t> indices) {
  using P = std::array<double, 3>;
  auto at = [&](uint32_t i) {
    const math::Vec3 v = vertices[i].position;
    return P{v.x, v.y, v.z};
  };
  std::vector<P> points;
  for (uint32_t i = 0; i < vertices.size(); ++i) points.push_back(at(i));
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  auto sub = [](P a, P b) { return P{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
  auto dot = [](P a, P b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  auto cross = [](P a, P b) {
    return P{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  constexpr double kNear = 1e-5;
  size_t found = 0;
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const P c[3] = {at(indices[t]), at(indices[t + 1]), at(indices[t + 2])};
    const P n = cross(sub(c[1], c[0]), sub(c[2], c[0]));
    if (dot(n, n) < 1e-12) continue;  // no area: it covers no pixel
    for (int e = 0; e < 3; ++e) {
      const P a = c[e], d = sub(c[(e + 1) % 3], a);
      const double length = std::sqrt(dot(d, d));
      for (const P& p : points) {
        const double along = dot(sub(p, a), d) / length;
        if (along <= kNear || along >= length - kNear) continue;
        const P off = cross(sub(p, a), d);
        if (std::sqrt(dot(off, off)) / length <= kNear) ++found;
      }
    }
  }
  return found;
}

size_t t_junctions(const MapMesh& mesh) { return t_junctions(mesh.vertices, mesh.indices); }

// Walls of several sectors on one vertical line share their vertices there: a niche off a room's wall,
// a doorway of other heights between rooms of other heights, two rooms that touch only at a corner
// beside a third, and random columns of rooms at random heights; then the same after movers.
TEST(MapMeshBytes, WallsMeetingOnOneVerticalLineShareTheirVertices) {
  MapDef niche = map_of({sector(rect(0, 0, 8, 4)), sector(rect(3.1, 4, 4.7, 5.3), {}, 0.5, 2.5)});
  MapDef doorway = map_of({sector(rect(0, 0, 6, 4)), sector(rect(2.5, 4, 3.7, 4.4), {}, 0.2, 2.2),
                           sector(rect(0, 4.4, 6, 8), {}, -0.3, 3.4)});
  MapDef corner = map_of({sector(rect(0, 0, 2, 2)), sector(rect(2, 0, 4, 2), {}, 0.4, 2.8),
                          sector(rect(2, 2, 4, 4), {}, 1, 3.5)});
  MapDef columns = fixtures::room_columns(3, 5, 4);
  std::mt19937 rng(7);
  for (SectorDef& s : columns.sectors) {
    s.floor = double(rng() % 9) * 0.25;
    s.ceiling = s.floor + 1 + double(rng() % 9) * 0.25;
    if (rng() % 4 == 0) s.sky = true;
  }
  struct Case {
    const char* name;
    MapDef def;
  } cases[] = {{"niche", niche}, {"doorway", doorway}, {"corner", corner}, {"columns", columns}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SectorMap map = SectorMap::create(c.def);
    MapMesh mesh = map.mesh();
    EXPECT_EQ(t_junctions(mesh), 0u);
    // Floors and ceilings moved, and the renderer's copy of the mesh kept as the map says: made again
    // whole when the layout changed (a sector's first move), else the dirty sectors' vertices written over
    // their ranges. Either way the same mesh as one made afresh, still without a T-junction.
    for (int round = 0; round < 4; ++round) {
      const uint64_t layout = map.mesh_layout();
      for (size_t s = 0; s < map.sector_count(); ++s)
        if ((round == 0 || map.sector_moves(s)) && rng() % 2)
          map.move_plane(s, rng() % 2 ? Plane::Floor : Plane::Ceiling, double(rng() % 13) * 0.25 - 0.5, 0);
      (void)map.update({}, 0);
      const std::vector<size_t> dirty = map.take_dirty();
      if (map.mesh_layout() != layout) {
        mesh = map.mesh();
      } else {
        for (const DirtyRange& d : map.dirty_ranges(dirty))
          std::copy(d.vertices.begin(), d.vertices.end(), mesh.vertices.begin() + d.first);
      }
      const MapMesh fresh = map.mesh();
      ASSERT_EQ(mesh.vertices.size(), fresh.vertices.size());
      EXPECT_EQ(fresh.indices, mesh.indices) << "round " << round << ": the triangles depend on the heights";
      size_t moved = 0;
      for (size_t i = 0; i < fresh.vertices.size(); ++i)
        moved += !(mesh.vertices[i].position == fresh.vertices[i].position);
      EXPECT_EQ(moved, 0u) << "round " << round << ": vertices a sector's move left stale";
      EXPECT_EQ(t_junctions(mesh), 0u) << "round " << round;
    }
  }
  // The corner's third room cuts the first room's north wall where the two touch: a vertex at its floor
  // on the wall's east edge, and at the middle room's floor and ceiling; not at its ceiling, above the wall.
  SectorMap map = SectorMap::create(corner);
  const VertexRange first = map.vertex_range(0);
  MapMesh mesh = map.mesh();
  std::vector<float> heights;
  for (uint32_t i = first.first; i < first.first + first.count; ++i) {
    const math::Vec3 p = mesh.vertices[i].position;
    if (p.x == 2 && p.y == 2 && mesh.vertices[i].normal[1] == -127) heights.push_back(p.z);
  }
  std::sort(heights.begin(), heights.end());
  EXPECT_EQ(heights, (std::vector<float>{0, 0.4f, 1, 2.8f, 3}));
}

TEST(CreaseByte, EncodesDistanceByTwelfthsOfAMeter) {
  const std::pair<float, uint8_t> cases[] = {{0, 255}, {1, 243}, {1.0f / 24, 254}, {30, 1}, {-2, 255}, {kNaN, 255}};
  for (auto [d, want] : cases) EXPECT_EQ(crease_byte(d), want) << d;
  EXPECT_EQ(wall_creases(true, true, 0, 3, 0), (std::array<uint8_t, 2>{255, 219}));
  EXPECT_EQ(wall_creases(true, true, 0, 3, 3), (std::array<uint8_t, 2>{219, 255}));
  EXPECT_EQ(wall_creases(true, false, 0, 0.5f, 0.5f), (std::array<uint8_t, 2>{249, 0}));
}

TEST(CreaseEdges, PortalLowerPartAndFloorCreasesFollowTheBackFloor) {
  MapDef def = fixtures::two_rooms();
  def.sectors[1].floor = 0.5;
  SectorMap map = SectorMap::create(def);
  MapMesh mesh = map.mesh();
  // Room A: floor 6, ceiling 6, edge 0 one part (12..15), edge 1 lower (16..19) and upper (20..23); the
  // cut room B's floor makes in edge 0 at its east end, where B's wall stands, comes after them.
  EXPECT_EQ(mesh.vertices[16].light[2], 255);
  EXPECT_EQ(mesh.vertices[17].light[2], 255);
  EXPECT_EQ(mesh.vertices[18].light[2], 249);
  EXPECT_EQ(mesh.vertices[19].light[2], 249);
  for (size_t i = 20; i < 24; ++i) EXPECT_EQ(mesh.vertices[i].light[2], 0);
  EXPECT_EQ(crease_edges(map, 0, false), (std::vector<bool>{true, true, true, true}));

  // Equal floors: the floor gets no crease from that edge; the flat lower part still carries 255.
  SectorMap level = SectorMap::create(fixtures::two_rooms());
  EXPECT_EQ(crease_edges(level, 0, false), (std::vector<bool>{true, false, true, true}));
  MapMesh flat = level.mesh();
  for (size_t i = 16; i < 20; ++i) EXPECT_EQ(flat.vertices[i].light[2], 255) << i;
}

TEST(CreaseEdges, ASplitEdgeCreasesWhenHalfItsLengthHasAWall) {
  struct Case {
    std::array<double, 3> floors;
    bool creased;
  };
  const Case cases[] = {{{0.5, 0, -1}, false}, {{0.5, 0.5, 0}, true}, {{0, 0, 0}, false}};
  for (const Case& c : cases) {
    MapDef def = map_of({sector(rect(0, 0, 3, 3)), sector(rect(3, 0, 4, 1), {}, c.floors[0]),
                         sector(rect(3, 1, 4, 2), {}, c.floors[1]), sector(rect(3, 2, 4, 3), {}, c.floors[2])});
    SectorMap map = SectorMap::create(def);
    EXPECT_EQ(crease_edges(map, 0, false)[1], c.creased) << c.floors[0] << " " << c.floors[1];
  }
}

TEST(TriangleCreases, KeepsTheTwoLongestCreasedEdges) {
  std::vector<Triangle> tri{{0, 1, 2}};
  SectorDef one = sector({{0, 0}, {4, 0}, {2, 2}});
  auto c = triangle_creases(one, tri[0], {PlanVec{0, 0}, {4, 0}, {2, 2}}, {true, false, false});
  EXPECT_EQ(c[0], (std::array<uint8_t, 2>{255, 0}));
  EXPECT_EQ(c[1], (std::array<uint8_t, 2>{255, 0}));
  EXPECT_EQ(c[2], (std::array<uint8_t, 2>{231, 0}));  // 2 m off the edge

  // Three creased edges of lengths 4, sqrt(17) and 1: the shortest gives nothing.
  SectorDef three = sector({{0, 0}, {4, 0}, {0, 1}});
  c = triangle_creases(three, tri[0], {PlanVec{0, 0}, {4, 0}, {0, 1}}, {true, true, true});
  EXPECT_EQ(c[0], (std::array<uint8_t, 2>{243, 255}));  // 4 / sqrt(17) m from the long edge
  EXPECT_EQ(c[1], (std::array<uint8_t, 2>{255, 255}));
  EXPECT_EQ(c[2], (std::array<uint8_t, 2>{255, 243}));

  // Definition edges: neighbours on one ring, either order; none across rings.
  SectorDef holed = sector(rect(0, 0, 10, 10), {rect(4, 4, 6, 6)});
  EXPECT_EQ(triangle_def_edge(holed, 3, 0), 3u);
  EXPECT_EQ(triangle_def_edge(holed, 0, 3), 3u);
  EXPECT_EQ(triangle_def_edge(holed, 5, 4), 4u);
  EXPECT_EQ(triangle_def_edge(holed, 0, 2), std::nullopt);
  EXPECT_EQ(triangle_def_edge(holed, 3, 4), std::nullopt);
}

}  // namespace
}  // namespace quarlo::sector
