// The path data parser: the compact forms of the grammar, relative bases, reflected controls, and every
// failure with its byte position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarlo/ui_components/icons/path.h"

namespace quarlo::ui {
namespace {

PathCmd M(float x, float y) { return PathCmd{PathCmdKind::MoveTo, {}, {}, {x, y}}; }
PathCmd L(float x, float y) { return PathCmd{PathCmdKind::LineTo, {}, {}, {x, y}}; }
PathCmd Cu(Vec2 a, Vec2 b, Vec2 p) { return PathCmd{PathCmdKind::CubicTo, a, b, p}; }
PathCmd Q(Vec2 c, Vec2 p) { return PathCmd{PathCmdKind::QuadTo, c, {}, p}; }
PathCmd Ar(float rx, float ry, float rot, bool large, bool sweep, Vec2 p) {
  return PathCmd{PathCmdKind::ArcTo, {}, {}, p, rx, ry, rot, large, sweep};
}
PathCmd Z() {
  PathCmd c;
  c.kind = PathCmdKind::Close;
  return c;
}

TEST(PathParser, CompactFormsRelativeBasesAndReflections) {
  struct Case {
    std::string input;
    std::vector<PathCmd> want;
  };
  const Case cases[] = {
      {"m18 15-6-6-6 6", {M(18, 15), L(12, 9), L(6, 15)}},
      {"M 10 20 30 40", {M(10, 20), L(30, 40)}},
      {"M1 1 h2 v3 z l1 1", {M(1, 1), L(3, 1), L(3, 4), Z(), L(2, 2)}},  // the close returns to (1, 1)
      {"M.5.5", {M(0.5f, 0.5f)}},
      {"M10-20", {M(10, -20)}},
      {"M1e2 3", {M(100, 3)}},
      {"M+1-1E+1 1e-50 2", {M(1, -10), L(0, 2)}},  // underflow reads as zero
      {"M0 0 C1 1 2 2 3 3 S5 5 6 6", {M(0, 0), Cu({1, 1}, {2, 2}, {3, 3}), Cu({4, 4}, {5, 5}, {6, 6})}},
      {"M0 0 L3 3 S5 5 6 6", {M(0, 0), L(3, 3), Cu({3, 3}, {5, 5}, {6, 6})}},
      {"M0 0 Q1 1 2 0 T4 0 T6 0", {M(0, 0), Q({1, 1}, {2, 0}), Q({3, -1}, {4, 0}), Q({5, 1}, {6, 0})}},
      {"M12 3q1 4 4 6.5t3 5.5", {M(12, 3), Q({13, 7}, {16, 9.5f}), Q({19, 12}, {19, 15})}},
      {"M0 0 a1 1 0 015 5", {M(0, 0), Ar(1, 1, 0, false, true, {5, 5})}},
      {"M2 2a2 2 0 00-1.414.586", {M(2, 2), Ar(2, 2, 0, false, false, {2 - 1.414f, 2.586f})}},
      {"M15 7h2a5 5 0 1 1 0 10h-2", {M(15, 7), L(17, 7), Ar(5, 5, 0, true, true, {17, 17}), L(15, 17)}},
      {"M0 0A-3 4 30 1 0 1 1", {M(0, 0), Ar(3, 4, 30, true, false, {1, 1})}},
      {"m1 1 2 2m1 1 1 1", {M(1, 1), L(3, 3), M(4, 4), L(5, 5)}},
      {"M1,,2", {M(1, 2)}},
      {"\t\n\r M1 2 \t", {M(1, 2)}},
      {"", {}},
      {" ,, , ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto got = parse_path(c.input);
    ASSERT_TRUE(got.ok()) << got.error().message << " at " << got.error().position;
    ASSERT_EQ(got->size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(i);
      const PathCmd& g = (*got)[i];
      const PathCmd& w = c.want[i];
      EXPECT_EQ(g.kind, w.kind);
      EXPECT_NEAR(g.to.x, w.to.x, 1e-5f);
      EXPECT_NEAR(g.to.y, w.to.y, 1e-5f);
      EXPECT_NEAR(g.c1.x, w.c1.x, 1e-5f);
      EXPECT_NEAR(g.c1.y, w.c1.y, 1e-5f);
      EXPECT_NEAR(g.c2.x, w.c2.x, 1e-5f);
      EXPECT_NEAR(g.c2.y, w.c2.y, 1e-5f);
      EXPECT_EQ(g.rx, w.rx);
      EXPECT_EQ(g.ry, w.ry);
      EXPECT_EQ(g.rotation, w.rotation);
      EXPECT_EQ(g.large_arc, w.large_arc);
      EXPECT_EQ(g.sweep, w.sweep);
    }
  }
}

TEST(PathParser, FailuresCarryTheirMessageAndPosition) {
  struct Case {
    std::string input;
    std::string_view message;
    size_t position;
  };
  const Case cases[] = {
      {"L1 2", "path data must start with a move", 1},
      {"10 20", "expected a path command", 0},
      {"M0 0 Z 5", "expected a path command", 7},
      {"M1 2 X", "unknown path command", 5},
      {"M1 2 #", "unexpected character", 5},
      {"M1", "expected a number", 2},
      {"M1e 2", "expected a number", 2},
      {"M 1e39 0", "number out of range", 2},
      {"M0 -1e39", "number out of range", 3},
      {"M0 0 A 1 1 0 2 0 5 5", "expected an arc flag (0 or 1)", 13},
      {"M0 0 A 1 1 0 1", "expected an arc flag (0 or 1)", 14},
      {"M1 2\v", "unexpected character", 4},
      {"M1\v2", "expected a number", 2},
      {"M1 2\f", "unexpected character", 4},
      {"M1 .", "expected a number", 3},
      {"M1 -", "expected a number", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto got = parse_path(c.input);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, c.message);
    EXPECT_EQ(got.error().position, c.position);
  }
}

}  // namespace
}  // namespace quarlo::ui
