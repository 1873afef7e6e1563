#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "map_fixtures.h"
#include "quarlo/sector/check.h"

namespace quarlo::sector {
namespace {

using namespace fixtures;

// A bad first sector beside a sound room far away that holds the player, so only the bad sector speaks.
MapDef first_sector_then_player_room(SectorDef bad) {
  return map_of({std::move(bad), sector(rect(50, 50, 51, 51))}, {thing("player", 50.5, 50.5)});
}

TEST(CheckSector, OutlineProblems) {
  struct Case {
    const char* name;
    std::vector<PlanVec> outline;
    std::vector<std::string> want;
  } cases[] = {
      {"duplicate last point", {{0, 0}, {1, 0}, {1, 1}, {1, 1}},
       {"error at (1, 1): sectors[1].points: edge 3 has zero length (points 3 and 4 coincide)"}},
      {"two points", {{0.5, 0}, {1, 0}}, {"error at (0.5, 0): sectors[1].points: expected at least 3 points, got 2"}},
      {"no points", {}, {"error at (0, 0): sectors[1].points: expected at least 3 points, got 0"}},
      {"zero area, not a zero-length edge", {{0, 0}, {1, 0}, {0, 0}},
       {"error at (0, 0): sectors[1].points: the outline has zero area"}},
      {"self-crossing", {{0, 0}, {8, 0}, {4, 4}, {4, -2}},
       {"error at (4, 0): sectors[1].points: edge 1 crosses edge 3 at (4, 0)"}},
      {"folding back along the first edge", {{0, 0}, {4, 0}, {2, 0}, {2, 3}},
       {"error at (2, 0): sectors[1].points: edge 1 crosses edge 2 at (2, 0)"}},
      {"an end within 1 mm of another edge", {{0, 0}, {4, 0}, {4, 4}, {2, 0.0008}, {0, 4}},
       {"error at (2, 0.0008): sectors[1].points: edge 1 crosses edge 3 at (2, 0.0008)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(problem_texts(first_sector_then_player_room(sector(c.outline))), c.want);
  }
}

TEST(CheckSector, ProblemsCarrySectorEdgeAndPoint) {
  auto problems = check_map(first_sector_then_player_room(sector({{0, 0}, {1, 0}, {1, 1}, {1, 1}})));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].sector, 0u);
  EXPECT_EQ(problems[0].edge, 2u);
  EXPECT_EQ(problems[0].x, 1);
  EXPECT_EQ(problems[0].y, 1);
  EXPECT_TRUE(problems[0].is_error());
  auto crossing = check_map(first_sector_then_player_room(sector({{0, 0}, {8, 0}, {4, 4}, {4, -2}})));
  ASSERT_EQ(crossing.size(), 1u);
  EXPECT_EQ(crossing[0].edge, 0u);
  auto few = check_map(first_sector_then_player_room(sector({{0, 0}, {1, 0}})));
  EXPECT_EQ(few[0].edge, std::nullopt);
}

TEST(CheckSector, NotFiniteValuesAreReportedAlone) {
  // The NaN-floor sector would overlap the player's room and has a bad hole; only one problem is told.
  struct Case {
    const char* name;
    SectorDef bad;
  } cases[] = {
      {"NaN floor", sector(rect(0, 0, 4, 4), {{{9, 9}, {9, 9}}}, NAN, 3)},
      {"infinite ceiling", sector(rect(0, 0, 4, 4), {}, 0, INFINITY)},
      {"NaN in a hole", sector(rect(0, 0, 4, 4), {{{1, 1}, {2, NAN}, {1, 2}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapDef def = map_of({c.bad, sector(rect(1, 1, 2, 2))}, {thing("player", 1.5, 1.5)});
    EXPECT_EQ(problem_texts(def),
              (std::vector<std::string>{"error at (0, 0): sectors[1]: a coordinate or height is not finite"}));
  }
}

TEST(CheckSector, HolesAndHeights) {
  struct Case {
    const char* name;
    SectorDef sector;
    std::vector<std::string> want;
  } cases[] = {
      {"a hole outside the outline", sector(rect(0, 0, 4, 4), {rect(5, 1, 6, 2)}),
       {"error at (5, 1): sectors[1].holes[1]: the hole lies outside the outline"}},
      {"a hole starting outside and crossing in is only outside", sector(rect(0, 0, 4, 4), {rect(-1, 1, 2, 2)}),
       {"error at (-1, 1): sectors[1].holes[1]: the hole lies outside the outline"}},
      {"a hole sharing a vertex with the outline within 1 mm",
       sector(rect(0, 0, 4, 4), {{{0.0005, 2}, {1, 1}, {1, 3}}}),
       {"error at (0.0005, 2): sectors[1].holes[1]: edge 5 touches sectors[1].points at (0.0005, 2)"}},
      {"a later hole touching an earlier one", sector(rect(0, 0, 4, 4), {rect(1, 1, 2, 2), rect(2, 1.5, 3, 2.5)}),
       {"error at (2, 1.5): sectors[1].holes[2]: edge 9 touches sectors[1].holes[1] at (2, 1.5)"}},
      {"holes 0.5 mm apart touch", sector(rect(0, 0, 4, 4), {rect(1, 1, 2, 2), rect(2.0005, 1, 3, 2)}),
       {"error at (2, 1): sectors[1].holes[2]: edge 9 touches sectors[1].holes[1] at (2, 1)"}},
      {"a bad hole is its ring's problem", sector(rect(0, 0, 4, 4), {{{1, 1}, {2, 2}}}),
       {"error at (1, 1): sectors[1].holes[1]: expected at least 3 points, got 2"}},
      {"ceiling below floor", sector(rect(0, 0, 4, 4), {}, 2.5, 1),
       {"error at (0, 0): sectors[1]: ceiling 1 is below floor 2.5"}},
      {"a closed door is no problem", sector(rect(0, 0, 4, 4), {}, 1, 1), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(problem_texts(map_of({c.sector}, {thing("player", 3.5, 3.5)})), c.want);
  }
}

TEST(CheckSector, HoleEdgeNumbersFollowTheOutline) {
  auto problems = check_map(map_of({sector(rect(0, 0, 4, 4), {{{1, 1}, {2, 1}, {2, 1}}})}, {thing("player", 3, 3)}));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].text(), "error at (1, 1): sectors[1].holes[1]: the outline has zero area");
  auto zero = check_map(map_of({sector(rect(0, 0, 4, 4), {{{1, 1}, {2, 1}, {2, 1}, {1, 2}}})}, {thing("player", 3, 3)}));
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_EQ(zero[0].message, "sectors[1].holes[1]: edge 6 has zero length (points 2 and 3 coincide)");
  EXPECT_EQ(zero[0].edge, 5u);
}

// A 100-gon with two neighbouring points swapped twice: at points 11 and 12 (edges 10 and 12 cross, on
// the east side) and at points 61 and 62 (edges 60 and 62, on the west side, which a search by x meets
// first). The report is the first pair in edge order.
TEST(CheckSector, ALongOutlineReportsItsFirstCrossingPairInEdgeOrder) {
  std::vector<PlanVec> points;
  for (int k = 0; k < 100; ++k) {
    const double a = 2 * std::numbers::pi * k / 100;
    points.push_back({50 * std::cos(a), 50 * std::sin(a)});
  }
  std::swap(points[10], points[11]);
  std::swap(points[60], points[61]);
  auto problems = check_map(first_sector_then_player_room(sector(points)));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].message.rfind("sectors[1].points: edge 10 crosses edge 12 at (", 0), 0u) << problems[0].message;
  EXPECT_EQ(problems[0].edge, 9u);
}

}  // namespace
}  // namespace quarlo::sector
