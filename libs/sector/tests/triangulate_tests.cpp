#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>

#include "map_fixtures.h"
#include "quarlo/sector/check.h"
#include "quarlo/sector/triangulate.h"

namespace quarlo::sector {
namespace {

using fixtures::rect;
using fixtures::reversed;

std::vector<PlanVec> combined(std::span<const PlanVec> outline, std::span<const std::vector<PlanVec>> holes) {
  std::vector<PlanVec> all(outline.begin(), outline.end());
  for (const auto& h : holes) all.insert(all.end(), h.begin(), h.end());
  return all;
}

double triangles_area2(const std::vector<PlanVec>& pts, const std::vector<Triangle>& tris) {
  double sum = 0;
  for (const Triangle& t : tris) sum += orient(pts[t[0]], pts[t[1]], pts[t[2]]);
  return sum;
}

TEST(Triangulate, SimpleRings) {
  struct Case {
    const char* name;
    std::vector<PlanVec> ring;
    std::vector<Triangle> want;
  } cases[] = {
      {"counter-clockwise square", rect(0, 0, 1, 1), {{3, 0, 1}, {1, 2, 3}}},
      {"clockwise square, over the reversed ring", reversed(rect(0, 0, 1, 1)), {{0, 3, 2}, {2, 1, 0}}},
      {"two points", {{0, 0}, {1, 0}}, {}},
      {"three collinear points", {{0, 0}, {1, 0}, {2, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(triangulate_polygon(c.ring), c.want);
  }
}

TEST(Triangulate, SquareWithSquareHoleGivesEightTrianglesOverAllPoints) {
  for (bool clockwise_hole : {false, true}) {
    SCOPED_TRACE(clockwise_hole);
    std::vector<std::vector<PlanVec>> holes{clockwise_hole ? reversed(rect(1, 1, 3, 3)) : rect(1, 1, 3, 3)};
    auto outline = rect(0, 0, 4, 4);
    auto tris = triangulate_with_holes(outline, holes);
    ASSERT_EQ(tris.size(), 8u);
    std::set<uint32_t> used;
    for (const Triangle& t : tris) used.insert(t.begin(), t.end());
    EXPECT_EQ(used, (std::set<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    auto pts = combined(outline, holes);
    EXPECT_EQ(triangles_area2(pts, tris), 2 * (16 - 4));
  }
}

TEST(Triangulate, SkippedHolesKeepLaterIndices) {
  auto outline = rect(0, 0, 10, 4);
  struct Case {
    const char* name;
    std::vector<PlanVec> skipped;
  } cases[] = {
      {"a hole of two points", {{1, 1}, {2, 2}}},
      {"a hole east of the outline", rect(20, 1, 21, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<PlanVec>> holes{c.skipped, rect(4, 1, 5, 2)};
    auto tris = triangulate_with_holes(outline, holes);
    const uint32_t later = 4 + uint32_t(c.skipped.size());
    std::set<uint32_t> used;
    for (const Triangle& t : tris) used.insert(t.begin(), t.end());
    for (uint32_t i = 4; i < later; ++i) EXPECT_FALSE(used.count(i)) << i;
    for (uint32_t i = later; i < later + 4; ++i) EXPECT_TRUE(used.count(i)) << i;
    EXPECT_EQ(triangles_area2(combined(outline, holes), tris), 2 * (40 - 1));
  }
}

TEST(Triangulate, BridgeRunsFromTheHolesGreatestXToTheFarEndOfTheEdgeHit) {
  // Hole (6..7, 1..2): the latest of its two points at x = 7 is (7, 1); its ray meets the east edge
  // at (10, 1), and the bridge goes to that edge's end (10, 4).
  auto points = combined(rect(0, 0, 10, 4), std::vector<std::vector<PlanVec>>{rect(6, 1, 7, 2)});
  std::vector<uint32_t> ring{0, 1, 2, 3};
  bridge_hole(points, ring, std::vector<uint32_t>{7, 6, 5, 4});
  EXPECT_EQ(ring, (std::vector<uint32_t>{0, 1, 2, 5, 4, 7, 6, 5, 2, 3}));
}

TEST(Triangulate, HolesAreBridgedGreatestXFirst) {
  struct Case {
    const char* name;
    std::vector<std::vector<PlanVec>> holes;
    std::vector<size_t> order;  // the order the holes must be bridged in
  } cases[] = {
      {"the second hole lies east", {rect(2, 1, 3, 2), rect(6, 1.5, 7, 2.5)}, {1, 0}},
      {"the first hole lies east", {rect(6, 1.5, 7, 2.5), rect(2, 1, 3, 2)}, {0, 1}},
  };
  auto outline = rect(0, 0, 10, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto points = combined(outline, c.holes);
    auto bridged = [&](std::vector<size_t> order) {
      std::vector<uint32_t> ring{0, 1, 2, 3};
      for (size_t h : order) {
        uint32_t base = 4 + 4 * uint32_t(h);
        bridge_hole(points, ring, std::vector<uint32_t>{base + 3, base + 2, base + 1, base});
      }
      return ring;
    };
    std::vector<size_t> other{c.order[1], c.order[0]};
    ASSERT_NE(bridged(c.order), bridged(other));  // the order shows in the result
    EXPECT_EQ(triangulate_with_holes(outline, c.holes), ear_clip(points, bridged(c.order)));
  }
}

TEST(Triangulate, BridgeGoesToAReflexVertexInsideTheSearchTriangle) {
  // The hole's rightmost point M (2, 2) casts its ray to H (6, 2) on the east edge, whose far end P is
  // (6, 6); the notch vertex (4, 3) is reflex and inside M-H-P, so the bridge goes there.
  std::vector<PlanVec> outline{{0, 0}, {6, 0}, {6, 6}, {5, 6}, {4, 3}, {3, 6}, {0, 6}};
  std::vector<PlanVec> hole{{1, 1.5}, {2, 2}, {1, 2.5}};
  std::vector<PlanVec> points = combined(outline, std::vector<std::vector<PlanVec>>{hole});
  std::vector<uint32_t> ring{0, 1, 2, 3, 4, 5, 6};
  bridge_hole(points, ring, std::vector<uint32_t>{9, 8, 7});
  EXPECT_EQ(ring, (std::vector<uint32_t>{0, 1, 2, 3, 4, 8, 7, 9, 8, 4, 5, 6}));
}

TEST(Triangulate, RingWithoutAnEarBecomesAFanFromItsFirstEntry) {
  // Every convex corner has another point on or inside its triangle: (3, 2) lies on the edge
  // (3, 0) - (3, 3), and the other corners are reflex or blocked likewise.
  std::vector<PlanVec> ring{{2, 1}, {3, 0}, {3, 3}, {3, 2}, {1, 1}, {0, 1}};
  EXPECT_EQ(triangulate_polygon(ring), (std::vector<Triangle>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}));
}

// Star-shaped rings around the origin with a small pillar at the centre: simple, holes inside.
std::vector<PlanVec> star(std::mt19937& rng, int n, double min_radius = 2) {
  std::uniform_real_distribution<double> radius(min_radius, 5);
  std::vector<double> angles;
  for (int i = 0; i < n; ++i) angles.push_back(std::uniform_real_distribution<double>(0, 6.283185307179586)(rng));
  std::sort(angles.begin(), angles.end());
  std::vector<PlanVec> ring;
  for (double a : angles) {
    double r = radius(rng);
    ring.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return ring;
}

TEST(Triangulate, CheckedPolygonsGiveCounterClockwiseTrianglesCoveringTheArea) {
  std::mt19937 rng(7);
  int tested = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    auto outline = star(rng, 4 + round % 20);
    if (round % 2) outline = reversed(outline);
    std::vector<std::vector<PlanVec>> holes;
    if (round % 3 == 0) holes.push_back(rect(-0.5, -0.5, 0.5, 0.5));
    if (round % 5 == 0) holes.push_back(reversed(rect(-1.6, -0.3, -1.0, 0.3)));
    MapDef def = fixtures::map_of({fixtures::sector(outline, holes)});
    bool sound = true;
    for (const Problem& p : check_map(def)) sound = sound && !p.is_error();
    if (!sound) continue;  // a random ring may cross a pillar or fold within 1 mm
    ++tested;
    auto tris = triangulate_with_holes(outline, holes);
    auto pts = combined(outline, holes);
    size_t hole_points = 0;
    double want = std::fabs(signed_area2(outline));
    for (const auto& h : holes) {
      hole_points += h.size();
      want -= std::fabs(signed_area2(h));
    }
    EXPECT_EQ(tris.size(), outline.size() - 2 + hole_points + 2 * holes.size());
    for (const Triangle& t : tris) EXPECT_GE(orient(pts[t[0]], pts[t[1]], pts[t[2]]), 0);
    EXPECT_NEAR(triangles_area2(pts, tris), want, 1e-9 * want);
  }
  EXPECT_GT(tested, 100);
}

TEST(Triangulate, RoomMapsWithPillarsCoverTheirArea) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    MapDef def = fixtures::room_columns(seed, 6, 5);
    for (const SectorDef& s : def.sectors) {
      auto tris = triangulate_with_holes(s.points, s.holes);
      auto pts = combined(s.points, s.holes);
      double want = std::fabs(signed_area2(s.points));
      for (const auto& h : s.holes) want -= std::fabs(signed_area2(h));
      for (const Triangle& t : tris) EXPECT_GE(orient(pts[t[0]], pts[t[1]], pts[t[2]]), 0);
      EXPECT_NEAR(triangles_area2(pts, tris), want, 1e-9 * want);
    }
  }
}

// Ear clipping as the rule states it: the first ear from position 0, cut, and search again from 0.
std::vector<Triangle> restarting_ear_clip(std::span<const PlanVec> points, std::vector<uint32_t> ring) {
  std::vector<Triangle> out;
  while (ring.size() > 3) {
    const size_t n = ring.size();
    size_t i = 0;
    while (i < n && !is_ear(points, ring, ring[(i + n - 1) % n], ring[i], ring[(i + 1) % n])) ++i;
    if (i == n) {
      for (size_t k = 1; k + 1 < n; ++k) out.push_back({ring[0], ring[k], ring[k + 1]});
      return out;
    }
    out.push_back({ring[(i + n - 1) % n], ring[i], ring[(i + 1) % n]});
    ring.erase(ring.begin() + i);
  }
  if (ring.size() == 3) out.push_back({ring[0], ring[1], ring[2]});
  return out;
}

// A corner found blocked must be tried again once its blocker is cut, and a corner beside the cut at
// once. Star rings with pillars bridged in, short rings and rings long enough for the point buckets,
// some with collinear runs; in deeply jagged short rings a reflex corner that blocks an earlier corner
// turns convex and is cut (rare: a few rings in a thousand).
TEST(Triangulate, EarClippingCutsTheFirstEarFromPositionZeroEveryTime) {
  const struct {
    const char* name;
    int points, pillars;
    bool collinear;
    double min_radius;
    int rounds;
  } cases[] = {
      {"short rings", 9, 0, false, 2, 40},
      {"deeply jagged short rings", 6, 0, false, 0.2, 3000},
      {"deeply jagged rings of eight", 8, 0, false, 0.2, 3000},
      {"short rings with a pillar", 12, 1, false, 2, 40},
      {"long rings", 200, 0, false, 2, 40},
      {"long rings with pillars", 120, 6, false, 2, 40},
      {"long rings with collinear runs", 150, 2, true, 2, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(11);
    for (int round = 0; round < c.rounds; ++round) {
      SCOPED_TRACE(round);
      std::vector<PlanVec> points = star(rng, c.points, c.min_radius);
      if (c.collinear)
        for (size_t i = 0; i + 2 < points.size(); i += 7) points[i + 1] = (points[i] + points[i + 2]) * 0.5;
      std::vector<uint32_t> ring(points.size());
      std::iota(ring.begin(), ring.end(), 0u);
      for (int k = 0; k < c.pillars; ++k) {
        const double a = 6.283185307179586 * k / c.pillars, r = k == 0 ? 0.0 : 1.2;
        const uint32_t base = uint32_t(points.size());
        for (int v = 0; v < 3; ++v) {
          const double b = a - 2.0943951023931953 * v;  // clockwise
          points.push_back({r * std::cos(a) + 0.3 * std::cos(b), r * std::sin(a) + 0.3 * std::sin(b)});
        }
        bridge_hole(points, ring, std::vector<uint32_t>{base, base + 1, base + 2});
      }
      EXPECT_EQ(ear_clip(points, ring), restarting_ear_clip(points, ring));
    }
  }
}


}  // namespace
}  // namespace quarlo::sector
