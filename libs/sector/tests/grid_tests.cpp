#include <gtest/gtest.h>

#include <cmath>

#include "map_fixtures.h"
#include "quarlo/sector/grid.h"
#include "quarlo/sector/split.h"

namespace quarlo::sector {
namespace {

using fixtures::map_of;
using fixtures::rect;
using fixtures::sector;

SectorGrid grid_of(const MapDef& def) {
  SplitEdges split = split_edges(def);
  return build_grid(split.lines, split.sector_lines);
}

std::vector<uint32_t> as_vector(std::span<const uint32_t> s) { return {s.begin(), s.end()}; }

TEST(SectorGrid, CellSizeDoublesWhileTooManyCells) {
  struct Case {
    const char* name;
    double w, h;
    double cell;
    size_t nx, ny;
  } cases[] = {
      {"10 m square", 10, 10, 4, 3, 3},
      {"4092 m square fills the cap at 4 m", 4092, 4092, 4, 1024, 1024},
      {"4096 m square needs 8 m", 4096, 4096, 8, 513, 513},
      {"10,000 m square needs 16 m", 10000, 10000, 16, 626, 626},
      {"100 m by 2 m", 100, 2, 4, 26, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SectorGrid grid = grid_of(map_of({sector(rect(0, 0, c.w, c.h))}));
    EXPECT_EQ(grid.cell, c.cell);
    EXPECT_EQ(grid.nx, c.nx);
    EXPECT_EQ(grid.ny, c.ny);
  }
}

TEST(SectorGrid, TenMetreSquareCells) {
  SectorGrid grid = grid_of(map_of({sector(rect(0, 0, 10, 10))}));
  for (size_t c = 0; c < 9; ++c) EXPECT_EQ(as_vector(grid.sector_cell(c)), (std::vector<uint32_t>{0})) << c;
  // Lines 0 (y = 0), 1 (x = 10), 2 (y = 10), 3 (x = 0): each in the three cells along its side.
  std::vector<std::vector<uint32_t>> want{{0, 3}, {0}, {0, 1}, {3}, {}, {1}, {2, 3}, {2}, {1, 2}};
  for (size_t c = 0; c < 9; ++c) EXPECT_EQ(as_vector(grid.line_cell(c)), want[c]) << c;
}

TEST(SectorGrid, SectorsAtPoints) {
  // Two sectors: x 0..4 and 4..10, both y 0..4; cells 4 m, columns 0..2.
  SectorGrid grid = grid_of(map_of({sector(rect(0, 0, 4, 4)), sector(rect(4, 0, 10, 4))}));
  ASSERT_EQ(grid.nx, 3u);
  struct Case {
    const char* name;
    PlanVec p;
    std::vector<uint32_t> want;
  } cases[] = {
      {"inside the first column", {1, 1}, {0}},
      {"on the border x = 4: the higher column", {4, 1}, {0, 1}},
      {"last column", {9, 1}, {1}},
      {"left of the origin", {-0.1, 1}, {}},
      {"below the origin", {1, -0.1}, {}},
      {"at origin + nx * cell", {12, 1}, {}},
      {"NaN", {NAN, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(as_vector(grid.sectors_at(c.p)), c.want);
  }
}

TEST(SectorGrid, LinesInBoxAreSortedAndUnique) {
  SectorGrid grid = grid_of(map_of({sector(rect(0, 0, 10, 10))}));
  std::vector<uint32_t> all{0, 1, 2, 3};
  EXPECT_EQ(grid.lines_in_box({-100, -100}, {100, 100}), all);
  // Line 0 (y = 0, x 0..10) lies in cells 0, 1 and 2; a box over cells 0 and 1 lists it once.
  EXPECT_EQ(grid.lines_in_box({1, 1}, {5, 2}), (std::vector<uint32_t>{0, 3}));
  EXPECT_TRUE(grid.lines_in_box({20, 20}, {30, 30}).empty());
  EXPECT_TRUE(grid.lines_in_box({-5, -5}, {-1, -1}).empty());
}

TEST(SectorGrid, EmptyGridAnswersNothing) {
  struct Case {
    const char* name;
    MapDef def;
  } cases[] = {
      {"no lines", map_of({sector({{0, 0}, {1, 0}})})},
      // Finite points whose extent overflows: no cell count exists.
      {"extent beyond the doubles", map_of({sector({{-1e308, 0}, {1e308, 0}, {1e308, 1}, {-1e308, 1}})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SectorGrid grid = grid_of(c.def);
    EXPECT_EQ(grid.nx, 0u);
    EXPECT_EQ(grid.ny, 0u);
    EXPECT_EQ(grid.cell, 0);
    EXPECT_TRUE(grid.sectors_at({0, 0}).empty());
    EXPECT_TRUE(grid.lines_in_box({-1e300, -1e300}, {1e300, 1e300}).empty());
  }
}

TEST(SectorGrid, WidePlanWithFiniteExtentGetsLargeCells) {
  SectorGrid grid = grid_of(map_of({sector({{-1e307, 0}, {1e307, 0}, {1e307, 1}, {-1e307, 1}})}));
  EXPECT_LE(grid.nx * grid.ny, SectorGrid::kMaxCells);
  EXPECT_EQ(as_vector(grid.sectors_at({0, 0.5})), (std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace quarlo::sector
