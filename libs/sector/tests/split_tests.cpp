#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "map_fixtures.h"
#include "quarlo/sector/check.h"
#include "quarlo/sector/split.h"

namespace quarlo::sector {
namespace {

using fixtures::map_of;
using fixtures::rect;
using fixtures::sector;

// The plain scan: every edge against every collected point, then every pair of lines.
SplitEdges reference_split(const MapDef& def) {
  const double tol = MATCH_TOLERANCE;
  struct Pt {
    PlanVec p;
    size_t s;
  };
  std::vector<Pt> points;
  for (size_t s = 0; s < def.sectors.size(); ++s) {
    if (!is_valid_ring(def.sectors[s].points)) continue;
    for (size_t k = 0; k < def.sectors[s].ring_count(); ++k)
      for (PlanVec p : def.sectors[s].ring(k)) points.push_back({p, s});
  }
  SplitEdges out;
  out.sector_lines.resize(def.sectors.size());
  for (size_t s = 0; s < def.sectors.size(); ++s) {
    const SectorDef& sd = def.sectors[s];
    if (!is_valid_ring(sd.points)) continue;
    size_t counter = 0;
    for (size_t k = 0; k < sd.ring_count(); ++k) {
      Ring ring = sd.ring(k);
      if (is_valid_ring(ring)) {
        double area = signed_area2(ring);
        bool rev = k == 0 ? !(area > 0) : area > 0;
        double run = 0;
        for (size_t e = 0; e < ring.size(); ++e) {
          PlanVec p = ring[e], q = ring[(e + 1) % ring.size()];
          double len = distance(p, q);
          if (len > tol) {
            std::vector<double> ts;
            for (const Pt& c : points) {
              if (c.s == s) continue;
              if (!(c.p.x >= std::min(p.x, q.x) - tol && c.p.x <= std::max(p.x, q.x) + tol &&
                    c.p.y >= std::min(p.y, q.y) - tol && c.p.y <= std::max(p.y, q.y) + tol))
                continue;
              SegmentPoint m = closest_on_segment(c.p, p, q);
              if (m.t * len > tol && (1 - m.t) * len > tol && distance(c.p, m.point) <= tol) ts.push_back(m.t);
            }
            std::stable_sort(ts.begin(), ts.end());
            std::vector<std::pair<double, double>> pieces;
            double last = 0;
            for (double t : ts)
              if ((t - last) * len > tol) {
                pieces.push_back({last, t});
                last = t;
              }
            pieces.push_back({last, 1});
            for (auto [t0, t1] : pieces) {
              SectorLine l;
              l.sector = s;
              l.edge = counter + e;
              l.a = point_at(p, q, t0);
              l.b = point_at(p, q, t1);
              l.u_a = run + t0 * len;
              l.u_b = run + t1 * len;
              if (rev) std::swap(l.a, l.b), std::swap(l.u_a, l.u_b);
              out.sector_lines[s].push_back(out.lines.size());
              out.lines.push_back(l);
            }
          }
          run += len;
        }
      }
      counter += ring.size();
    }
  }
  auto& lines = out.lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].twin) continue;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      if (lines[j].twin || lines[j].sector == lines[i].sector) continue;
      if (distance(lines[j].a, lines[i].b) <= tol && distance(lines[j].b, lines[i].a) <= tol) {
        lines[i].back = lines[j].sector, lines[i].twin = j;
        lines[j].back = lines[i].sector, lines[j].twin = i;
        break;
      }
    }
  }
  return out;
}

// Bit for bit, so that NaN matches NaN.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

void expect_same_lines(const SplitEdges& got, const SplitEdges& want) {
  ASSERT_EQ(got.lines.size(), want.lines.size());
  EXPECT_EQ(got.sector_lines, want.sector_lines);
  for (size_t i = 0; i < got.lines.size(); ++i) {
    SCOPED_TRACE(i);
    const SectorLine &g = got.lines[i], &w = want.lines[i];
    EXPECT_EQ(g.back, w.back);
    EXPECT_EQ(g.twin, w.twin);
    EXPECT_EQ(g.sector, w.sector);
    EXPECT_EQ(g.edge, w.edge);
    for (auto [x, y] : {std::pair{g.a.x, w.a.x}, {g.a.y, w.a.y}, {g.b.x, w.b.x}, {g.b.y, w.b.y}, {g.u_a, w.u_a},
                        {g.u_b, w.u_b}})
      EXPECT_EQ(bits(x), bits(y));
  }
}

TEST(SplitEdges, SharedSideBecomesTwinLines) {
  SplitEdges split = split_edges(map_of({sector(rect(0, 0, 1, 1)), sector(rect(1, 0, 2, 1))}));
  ASSERT_EQ(split.lines.size(), 8u);
  // Sector 0's edge 1 runs up x = 1; sector 1's edge 3 runs down it.
  const SectorLine& east = split.lines[1];
  const SectorLine& west = split.lines[7];
  EXPECT_EQ(east.twin, 7u);
  EXPECT_EQ(east.back, 1u);
  EXPECT_EQ(west.twin, 1u);
  EXPECT_EQ(west.back, 0u);
  for (size_t i : {0, 2, 3, 4, 5, 6}) EXPECT_FALSE(split.lines[i].back) << i;
}

TEST(SplitEdges, TJunctionCutsTheLongEdge) {
  // A 4 m floor edge under two 2 m rooms meeting at (2, 0).
  SplitEdges split =
      split_edges(map_of({sector(rect(0, -2, 4, 0)), sector(rect(0, 0, 2, 2)), sector(rect(2, 0, 4, 2))}));
  // Sector 0's edge 2 runs from (4, 0) to (0, 0): two pieces with one edge number.
  ASSERT_EQ(split.sector_lines[0].size(), 5u);
  const SectorLine& p0 = split.lines[2];
  const SectorLine& p1 = split.lines[3];
  EXPECT_EQ(p0.edge, 2u);
  EXPECT_EQ(p1.edge, 2u);
  EXPECT_EQ(p0.a, (PlanVec{4, 0}));
  EXPECT_EQ(p0.b, (PlanVec{2, 0}));
  EXPECT_EQ(p1.a, (PlanVec{2, 0}));
  EXPECT_EQ(p1.b, (PlanVec{0, 0}));
  EXPECT_EQ(p0.u_a, 6);  // after edges 0 and 1 (4 m and 2 m)
  EXPECT_EQ(p0.u_b, 8);
  EXPECT_EQ(p1.u_b, 10);
  EXPECT_EQ(p0.back, 2u);
  EXPECT_EQ(p1.back, 1u);
  EXPECT_EQ(split.lines[*p0.twin].sector, 2u);
  EXPECT_EQ(split.lines[*p1.twin].sector, 1u);
}

TEST(SplitEdges, SplitPointRules) {
  // One edge from (0, 0) to (4, 0) (sector 0's first); the other sector's points are placed around it.
  struct Case {
    const char* name;
    std::vector<PlanVec> other;  // a small triangle whose first points matter
    std::vector<double> cut_x;   // where sector 0's edge 0 is cut
  } cases[] = {
      {"0.5 mm off the edge splits on it", {{2, -0.0005}, {2.5, -1}, {1.5, -1}}, {2}},
      {"2 mm off does not split", {{2, -0.002}, {2.5, -1}, {1.5, -1}}, {}},
      {"0.8 mm from an end does not split", {{0.0008, 0}, {1, -1}, {0.5, -1}}, {}},
      {"two points 0.5 mm apart cut once", {{2, 0}, {2.0005, 0}, {2, -1}}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitEdges split = split_edges(map_of({sector(rect(0, 0, 4, 4)), sector(c.other)}));
    std::vector<double> xs;
    for (size_t l : split.sector_lines[0])
      if (split.lines[l].edge == 0 && split.lines[l].b.x != 4) {
        xs.push_back(split.lines[l].b.x);
        EXPECT_EQ(split.lines[l].b.y, 0);  // the piece ends on the edge, not on the point
      }
    EXPECT_EQ(xs, c.cut_x);
  }
}

TEST(SplitEdges, TinyEdgeGivesNoLineButKeepsLaterNumbers) {
  SplitEdges split = split_edges(map_of({sector({{0, 0}, {4, 0}, {4, 0.0009}, {4, 4}, {0, 4}})}));
  std::vector<size_t> edges;
  for (const SectorLine& l : split.lines) edges.push_back(l.edge);
  EXPECT_EQ(edges, (std::vector<size_t>{0, 2, 3, 4}));
  EXPECT_NEAR(split.lines[1].u_a, 4.0009, 1e-12);  // u still counts the tiny edge's length
}

TEST(SplitEdges, ClockwiseOutlineRunsCounterClockwiseWithAuthoredU) {
  SplitEdges split = split_edges(map_of({sector(fixtures::reversed(rect(0, 0, 3, 2)))}));
  // Authored: (0,2) (3,2) (3,0) (0,0); edge 0 runs (0,2) -> (3,2), length 3.
  const SectorLine& first = split.lines[0];
  EXPECT_EQ(first.edge, 0u);
  EXPECT_EQ(first.a, (PlanVec{3, 2}));
  EXPECT_EQ(first.b, (PlanVec{0, 2}));
  EXPECT_EQ(first.u_a, 3);
  EXPECT_EQ(first.u_b, 0);
  for (const SectorLine& l : split.lines) EXPECT_GT(orient(l.a, l.b, {1.5, 1}), 0);  // sector on the left
}

TEST(SplitEdges, HoleLinesRunClockwiseAndNumberOn) {
  SplitEdges split = split_edges(map_of({sector(rect(0, 0, 4, 4), {rect(1, 1, 2, 2)})}));
  ASSERT_EQ(split.lines.size(), 8u);
  for (size_t i = 4; i < 8; ++i) {
    EXPECT_EQ(split.lines[i].edge, i);
    EXPECT_LT(orient(split.lines[i].a, split.lines[i].b, {1.5, 1.5}), 0);  // the pillar on the right
  }
}

TEST(SplitEdges, PairingRules) {
  struct Case {
    const char* name;
    MapDef def;
    std::vector<std::optional<size_t>> twins;  // of every line, in order
  } cases[] = {
      {"three coincident sectors pair only the first two",
       map_of({sector({{0, 0}, {1, 0}, {0, 1}}), sector({{1, 0}, {0, 0}, {0, -1}}), sector({{1, 0}, {0, 0}, {1, -1}})}),
       {3, {}, {}, 0, {}, {}, {}, {}, {}}},
      {"edges of one sector lying on each other never pair",
       map_of({sector({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 0.5}, {1, 1}, {0, 1}})}),
       {{}, {}, {}, {}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitEdges split = split_edges(c.def);
    std::vector<std::optional<size_t>> twins;
    for (const SectorLine& l : split.lines) twins.push_back(l.twin);
    EXPECT_EQ(twins, c.twins);
  }
}

TEST(SplitEdges, InvalidOutlineHasNoLinesAndSplitsNobody) {
  SplitEdges split = split_edges(
      map_of({sector(rect(0, 0, 4, 4)), sector({{2, 0}, {3, -1}}), sector({{2, 0}, {2.5, -1}, {3, -2}})}));
  EXPECT_TRUE(split.sector_lines[1].empty());
  EXPECT_TRUE(split.sector_lines[2].empty());
  EXPECT_EQ(split.sector_lines[0].size(), 4u);
}

TEST(SplitEdges, IndexedSplitMatchesThePlainScanOnRandomMaps) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    MapDef def = fixtures::room_columns(seed, 8, 6);
    for (const Problem& p : check_map(def)) ASSERT_FALSE(p.is_error()) << p.text();
    expect_same_lines(split_edges(def), reference_split(def));
  }
}

TEST(SplitEdges, IndexedSplitMatchesThePlainScanOnBrokenInput) {
  MapDef def = map_of({sector(rect(0, 0, 4, 4)), sector({{4, 0}, {1e308, 0}, {1e308, 4}, {4, 4}}),
                       sector({{0, 0}, {NAN, 1}, {-1, 4}}), sector({{-1e308, -1}, {4, -1}, {4, 0}, {0, 0}}),
                       sector({{0, 4}, {4, 4}, {INFINITY, 8}})});
  expect_same_lines(split_edges(def), reference_split(def));
}

}  // namespace
}  // namespace quarlo::sector
