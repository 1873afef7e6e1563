// Flattening path commands into polylines: subpaths, closes, cubic subdivision and arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quarlo/ui_components/icons/flatten.h"

namespace quarlo::ui {
namespace {

std::vector<Polyline> flat(std::string_view data, float tolerance = 0.02f) {
  auto cmds = parse_path(data);
  EXPECT_TRUE(cmds.ok());
  return cmds.ok() ? flatten_path(*cmds, tolerance) : std::vector<Polyline>{};
}

TEST(PathFlatten, SubpathsClosesAndLonePoints) {
  struct Case {
    std::string input;
    std::vector<std::vector<Vec2>> points;
    std::vector<bool> closed;
  };
  const Case cases[] = {
      {"", {}, {}},
      {"M3 4", {}, {}},
      {"M0 0 L10 0 M5 5 L6 6", {{{0, 0}, {10, 0}}, {{5, 5}, {6, 6}}}, {false, false}},
      {"M0 0 M1 1 L2 2", {{{1, 1}, {2, 2}}}, {false}},
      {"M3 3 Z", {{{3, 3}, {3, 3}}}, {true}},
      {"M0 0 L1 1 Z L2 2", {{{0, 0}, {1, 1}}, {{0, 0}, {2, 2}}}, {true, false}},
      {"M0 0 C3 0 6 0 9 0", {{{0, 0}, {9, 0}}}, {false}},  // controls on the chord: its end only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto got = flat(c.input);
    ASSERT_EQ(got.size(), c.points.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].points, c.points[i]);
      EXPECT_EQ(got[i].closed, c.closed[i]);
    }
  }
  // A line with no move starts at the origin.
  const PathCmd line{PathCmdKind::LineTo, {}, {}, {4, 5}};
  const auto got = flatten_path(std::span(&line, 1), 0.02f);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].points, (std::vector<Vec2>{{0, 0}, {4, 5}}));
}

TEST(PathFlatten, CubicsSplitPastTheChordAndTheToleranceHasAFloor) {
  // Controls on the chord's extension pass the distance test but still split.
  EXPECT_GT(flat("M0 0 C-5 0 15 0 10 0")[0].points.size(), 2u);
  const size_t at_zero = flat("M0 0 C0 10 10 10 10 0", 0)[0].points.size();
  EXPECT_EQ(at_zero, flat("M0 0 C0 10 10 10 10 0", 0.0001f)[0].points.size());
  EXPECT_GT(at_zero, flat("M0 0 C0 10 10 10 10 0", 0.02f)[0].points.size());
  // Every point of a flattened quadratic lies near the curve it was raised from.
  const auto quad = flat("M0 0 Q10 20 20 0");
  for (const Vec2& p : quad[0].points) {
    const float t = p.x / 20;
    EXPECT_NEAR(p.y, 2 * (1 - t) * t * 20, 0.05f);
  }
}

TEST(PathFlatten, ArcsStepByTheToleranceAndEndExactlyAtTheirEndPoint) {
  const auto half = flat("M0 12 A12 12 0 0 1 24 12");
  ASSERT_EQ(half.size(), 1u);
  EXPECT_EQ(half[0].points.size(), 1u + 28);  // the start, then 28 arc points
  EXPECT_EQ(half[0].points.back(), (Vec2{24, 12}));
  for (const Vec2& p : half[0].points) EXPECT_NEAR(std::hypot(p.x - 12, p.y - 12), 12, 1e-3f);

  const auto icon = flat("M15 7h2a5 5 0 1 1 0 10h-2");
  ASSERT_EQ(icon.size(), 1u);
  const auto& pts = icon[0].points;
  ASSERT_EQ(pts.size(), 21u);
  EXPECT_EQ(pts[1], (Vec2{17, 7}));
  EXPECT_EQ(pts[19], (Vec2{17, 17}));
  EXPECT_EQ(pts[20], (Vec2{15, 17}));
  for (size_t i = 2; i < 19; ++i) EXPECT_GT(pts[i].x, 17);  // the right-hand half

  // Radii too small are scaled up to a half ellipse; tiny radii or a zero-length arc give the end only.
  const auto fit = flat("M0 0 A1 1 0 0 1 10 0");
  EXPECT_NEAR(fit[0].points[fit[0].points.size() / 2].y, -5, 0.05f);
  EXPECT_EQ(flat("M0 0 A0 1 0 0 1 10 0")[0].points.size(), 2u);
  EXPECT_EQ(flat("M3 3 A5 5 0 0 1 3 3")[0].points, (std::vector<Vec2>{{3, 3}, {3, 3}}));
  // A tolerance too small for the radius steps at 0 and takes the 1024-point cap.
  EXPECT_EQ(flat("M0 0 A1000000 1000000 0 0 1 2000000 0", 0.0001f)[0].points.size(), 1025u);
}

}  // namespace
}  // namespace quarlo::ui
