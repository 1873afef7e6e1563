#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "map_fixtures.h"
#include "quarlo/sector/check.h"
#include "quarlo/sector/split.h"
#include "quarlo/sector/triangulate.h"

namespace quarlo::sector {
namespace {

using namespace fixtures;

MapDef with_walls(MapDef def, std::vector<WallDef> walls) {
  def.walls = std::move(walls);
  return def;
}

TEST(CheckMap, WholeMapSteps) {
  const auto a = rect(0, 0, 1, 1), b = rect(1, 0, 2, 1), c = rect(2, 0, 3, 1);
  struct Case {
    const char* name;
    MapDef def;
    std::vector<std::string> want;
  } cases[] = {
      {"two rooms sharing a side with a player", map_of({sector(a), sector(b)}, {thing("player", 0.5, 0.5)}), {}},
      {"no things", map_of({sector(a), sector(rect(5, 5, 6, 6))}), {"warning at (0, 0): the map has no player thing"}},
      {"boxes overlapping by 0.5 mm are ignored",
       map_of({sector(a), sector(rect(0.9995, 0, 1.9995, 1))}, {thing("player", 0.5, 0.5)}), {}},
      {"a square inside another",
       map_of({sector(rect(0, 0, 10, 10)), sector(rect(1, 1, 2, 2))}, {thing("player", 5, 5)}),
       {"error at (1, 1): sectors[1] and sectors[2] overlap at (1, 1)",
        "warning at (1, 1): sectors[2] is unreachable from the player (no portal path)"}},
      {"a square inside another, listed first",
       map_of({sector(rect(1, 1, 2, 2)), sector(rect(0, 0, 10, 10))}, {thing("player", 5, 5)}),
       {"error at (1, 1): sectors[1] and sectors[2] overlap at (1, 1)",
        "warning at (1, 1): sectors[1] is unreachable from the player (no portal path)"}},
      {"crossing outlines", map_of({sector(rect(0, 0, 2, 2)), sector(rect(1, 1, 3, 3))}, {thing("player", 0.5, 0.5)}),
       {"error at (2, 1): sectors[1] and sectors[2] overlap at (2, 1)",
        "warning at (1, 1): sectors[2] is unreachable from the player (no portal path)"}},
      {"a thing on a portal", map_of({sector(a), sector(b)}, {thing("player", 1, 0.5)}), {}},
      {"a thing within 1 mm of a wall",
       map_of({sector(a), sector(b)}, {thing("player", 0.5, 0.5), thing("imp", 1.9995, 0.5)}),
       {"error at (1.9995, 0.5): things[2] (imp) is inside a wall (on edge 2 of sectors[2])"}},
      {"a thing in a pillar", map_of({sector(rect(0, 0, 4, 4), {rect(1, 1, 2, 2)})}, {thing("player", 3, 3), thing("imp", 1.5, 1.5)}),
       {"error at (1.5, 1.5): things[2] (imp) is inside a wall (a hole of sectors[1])"}},
      {"a thing outside every sector, and errors before warnings", map_of({sector(a)}, {thing("imp", 7, 7)}),
       {"error at (7, 7): things[1] (imp) is outside every sector", "warning at (0, 0): the map has no player thing"}},
      {"a thing at NaN", map_of({sector(a)}, {thing("player", NAN, 0.5)}),
       {"error at (NaN, 0.5): things[1] (player) is outside every sector"}},
      {"a misplaced player gives no start and no reachability",
       map_of({sector(a), sector(rect(5, 5, 6, 6))}, {thing("player", 9, 9)}),
       {"error at (9, 9): things[1] (player) is outside every sector"}},
      {"the first placed player decides the start",
       map_of({sector(a), sector(b), sector(rect(5, 5, 6, 6))},
              {thing("player", 9, 9), thing("player", 5.5, 5.5), thing("player", 0.5, 0.5)}),
       {"error at (9, 9): things[1] (player) is outside every sector",
        "warning at (0, 0): sectors[1] is unreachable from the player (no portal path)",
        "warning at (1, 0): sectors[2] is unreachable from the player (no portal path)"}},
      {"a closed door joins", map_of({sector(a), sector(b, {}, 0, 0), sector(c)}, {thing("player", 0.5, 0.5)}), {}},
      {"a sector joined through nothing is warned once",
       map_of({sector(a), sector(rect(0, 3, 1, 4)), sector(rect(0, 1, 1, 2))}, {thing("player", 0.5, 0.5)}),
       {"warning at (0, 3): sectors[2] is unreachable from the player (no portal path)"}},
      {"walls naming missing sectors and edges",
       with_walls(map_of({sector(a), sector(b), sector(c)}, {thing("player", 0.5, 0.5)}),
                  {{.sector = 5, .edge = 0}, {.sector = 1, .edge = 8}, {.sector = 1, .edge = 3}}),
       {"error at (0, 0): walls[1]: sector 6 does not exist (the map has 3)",
        "error at (1, 0): walls[2]: sectors[2] has no edge 9 (it has 4)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(problem_texts(c.def), c.want);
  }
}

// A regular polygon of n points around (cx, cy), counter-clockwise.
std::vector<PlanVec> polygon(size_t n, double cx, double cy, double radius) {
  std::vector<PlanVec> ring;
  for (size_t i = 0; i < n; ++i) {
    const double a = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
    ring.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  return ring;
}

// A map past its size limits gets those problems alone, from one pass over its points: no ring test,
// overlap or reachability step runs on it (a 50,000-point outline would keep the ring test busy for
// minutes). At the limits the check goes on as usual.
TEST(CheckMap, SizeLimitsAreReportedAloneBeforeAnyOtherStep) {
  std::vector<SectorDef> many;
  for (int i = 0; i < 16; ++i) many.push_back(sector(polygon(4096, 100.0 * i, 0, 10)));
  many.push_back(sector({{0, 0}, {0, 0}}));  // its own ring problem is not reported
  struct Case {
    const char* name;
    MapDef def;
    std::vector<std::string> want;
  } cases[] = {
      {"50,000 points", map_of({sector(polygon(50000, 0, 0, 10))}),
       {"error at (10, 0): sectors[1].points: expected at most 4096 points, got 50000"}},
      {"a hole of 4097 points and a crossed outline",
       map_of({sector({{0, 0}, {8, 0}, {4, 4}, {4, -2}}), sector(rect(0, 0, 40, 40), {polygon(4097, 20, 20, 5)})}),
       {"error at (25, 20): sectors[2].holes[1]: expected at most 4096 points, got 4097"}},
      {"65538 edges", map_of(many), {"error at (0, 0): sectors: expected at most 65536 edges in all, got 65538"}},
      {"4096 points", map_of({sector(polygon(kMaxRingPoints, 0, 0, 10))}, {thing("player", 0, 0)}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const Problem& p : check_map(c.def)) got.push_back(p.text());
    EXPECT_EQ(got, c.want);
  }
}

TEST(CheckMap, WholeMapProblemsCarryTheirSectorAndEdge) {
  MapDef def = with_walls(map_of({sector(rect(0, 0, 1, 1)), sector(rect(1, 0, 2, 1))},
                                 {thing("imp", 1.9995, 0.5), thing("imp", 8, 8)}),
                          {{.sector = 4, .edge = 2}});
  auto problems = check_map(def);
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].sector, 4u);  // the wall's own numbers
  EXPECT_EQ(problems[0].edge, 2u);
  EXPECT_EQ(problems[1].sector, 1u);  // the wall line the thing stands on
  EXPECT_EQ(problems[1].edge, 1u);
  EXPECT_EQ(problems[2].sector, std::nullopt);
  EXPECT_FALSE(problems[3].is_error());
  EXPECT_EQ(problems[3].edge, std::nullopt);
}

TEST(CheckMap, NotFiniteSectorsTakeNoPartButTheirWallsAreTested) {
  MapDef def = map_of({sector(rect(0, 0, 4, 4), {}, NAN, 3), sector(rect(1, 1, 2, 2))}, {thing("player", 1.5, 1.5)});
  def.walls = {{.sector = 0, .edge = 4}};
  EXPECT_EQ(problem_texts(def), (std::vector<std::string>{
                                    "error at (0, 0): sectors[1]: a coordinate or height is not finite",
                                    "error at (0, 0): walls[1]: sectors[1] has no edge 5 (it has 4)",
                                }));
}

// The thing step as a plain scan over every sector and every line, for the generated maps below.
std::vector<std::string> reference_thing_texts(const MapDef& def) {
  SplitEdges split = split_edges(def);
  std::vector<std::string> out;
  for (size_t i = 0; i < def.things.size(); ++i) {
    const ThingDef& t = def.things[i];
    PlanVec p{t.x, t.y};
    std::optional<size_t> holder, around, wall;
    for (size_t s = 0; s < def.sectors.size() && !holder; ++s)
      if (point_in_sector_def(p, def.sectors[s])) holder = s;
    for (size_t l = 0; l < split.lines.size() && !wall; ++l)
      if (!split.lines[l].back && segment_distance(p, split.lines[l].a, split.lines[l].b) <= MATCH_TOLERANCE) wall = l;
    for (size_t s = 0; s < def.sectors.size() && !around; ++s)
      if (point_in_ring(p, def.sectors[s].points)) around = s;
    std::string label = "things[" + std::to_string(i + 1) + "] (" + t.type + ")";
    if (wall)
      out.push_back(label + " is inside a wall (on edge " + std::to_string(split.lines[*wall].edge + 1) + " of sectors[" +
                    std::to_string(split.lines[*wall].sector + 1) + "])");
    else if (!holder && around)
      out.push_back(label + " is inside a wall (a hole of sectors[" + std::to_string(*around + 1) + "])");
    else if (!holder)
      out.push_back(label + " is outside every sector");
  }
  return out;
}

TEST(CheckMap, ThingProblemsMatchAPlainScan) {
  std::mt19937 rng(11);
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    MapDef def = fixtures::room_columns(seed, 6, 5);
    std::uniform_real_distribution<double> x(-1, 30), y(-1, 21);
    for (int k = 0; k < 200; ++k) def.things.push_back(thing("imp", x(rng), y(rng)));
    for (size_t s = 0; s < def.sectors.size(); s += 3) {  // on walls, within 1 mm and on corners
      PlanVec c = def.sectors[s].points[0];
      def.things.push_back(thing("imp", c.x, c.y));
      def.things.push_back(thing("imp", c.x + 0.0009, c.y + 0.5));
      def.things.push_back(thing("imp", c.x + 0.0011, c.y + 0.25));
    }
    std::vector<std::string> got;
    for (const Problem& p : check_map(def))
      if (p.is_error()) got.push_back(p.message);
    EXPECT_EQ(got, reference_thing_texts(def));
  }
}

TEST(CheckMap, GeneratedRoomMapsPass) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    for (const Problem& p : check_map(fixtures::room_columns(seed, 6, 5))) EXPECT_FALSE(p.is_error()) << p.text();
  }
}

}  // namespace
}  // namespace quarlo::sector
