/*
 * Runs lay_out on small hand-built trees and compares the resulting positions and sizes with
 * worked numbers, with no UiContext or StyleCtx involved. Each table entry is turned into
 * StyleState nodes, any rects from a previous frame are stored under their keys, and after one
 * layout pass the nodes listed as wanted are compared exactly. The small builders above the table
 * keep an entry down to the properties it is about. The arithmetic that distributes free space
 * along a line has a table of its own at the end.
 */
#include "quarlo/ui_style/flex_layout.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace quarlo::ui {
namespace {

// One node of a hand-built tree: roots carry the rect ui-core gave them; keys are index + 1.
struct NodeDef {
  // An index into the case's node list. -1 marks a root, and the test derives is_root from it.
  int32_t parent = -1;
  FlexStyle style;
  Vec2 content;  // a leaf's intrinsic size
  Rect rect;     // a root's
  bool container = false;
};

// The node is an index into the case's list, not a key. Nodes without an entry are not compared.
struct Want {
  int32_t node;
  Vec2 pos;
  Vec2 size;
};

// The keys in placed_last_frame are index + 1, so key 1 seeds the root.
struct FlexCase {
  std::string name;
  std::vector<NodeDef> nodes;
  std::vector<Want> want;
  std::vector<std::pair<uint64_t, Rect>> placed_last_frame = {};
};

FlexStyle row(float gap = 0) {
  FlexStyle s;
  s.direction = Direction::Row;
  s.gap = gap;
  return s;
}

// Sets no direction, so it relies on column being FlexStyle's default.
FlexStyle column(float gap = 0) {
  FlexStyle s;
  s.gap = gap;
  return s;
}

// Works on its own copy, so a shared base such as wrap_row can be varied without altering the
// other cases that use it.
FlexStyle with(FlexStyle s, auto&& edit) {
  edit(s);
  return s;
}

// A root is the one kind of node here that is given a rect; boxes and leaves get theirs from the
// layout.
NodeDef root(FlexStyle s, Rect r) { return {-1, s, {}, r, true}; }
NodeDef box(int32_t parent, FlexStyle s) { return {parent, s, {}, {}, true}; }
NodeDef leaf(int32_t parent, Vec2 content, FlexStyle s = {}) { return {parent, s, content, {}, false}; }

FlexStyle grow(float g) {
  FlexStyle s;
  s.grow = g;
  return s;
}

// Sets the length below which a shrinking or growing child is not cut, even when the line then
// overflows: least widths of 60 and 70 in a box of 100 stay 60 and 70.
FlexStyle least(FlexStyle s, float w) {
  s.least = w;
  return s;
}

FlexStyle px_width(float w) {
  FlexStyle s;
  s.width = {w, SizeKind::Px};
  return s;
}

// The height of 28 is not what the cases expect back. A root without a set height takes its
// measured one, so the first case ends up 20 high.
constexpr Rect kRow300{{0, 0}, {300, 28}};

std::vector<FlexCase> worked_examples() {
  // The cut is taken from the widest first. Widths 30, 50 and 60 in 100 are 40 too long: 60 comes
  // down to 50, then the remaining 30 is split between the two widest, giving 30, 35 and 35.
  FlexStyle shrink;
  shrink.shrink = true;
  // Keeps an item at its measured 50 where stretching would otherwise make it 200 wide.
  FlexStyle hug;
  hug.width = {0, SizeKind::Hug};
  // The first and third values count horizontally: the item starts at x = 5 and is 200 - 5 - 15 =
  // 180 wide.
  FlexStyle margins;
  margins.margin = {5, 0, 15, 0};
  // Matches the widest sibling instead of the column. Beside a sibling of 120 in a centred column
  // of 200, the item becomes 120 wide and starts at (200 - 120) / 2 = 40.
  FlexStyle fill;
  fill.fill_across = true;
  // With no width of its own, this row cannot know where its lines break while it is being
  // measured. Never placed, it measures 40 high as one line, though its third child still lands on
  // a second line at y = 50. With last frame's width of 100 it measures 40 + 10 + 40 = 90.
  const FlexStyle wrap_row = with(row(10), [](FlexStyle& s) { s.wrap = true; });
  // A fixed width is known while measuring, so the height is right in the first pass.
  const FlexStyle wrap_100 = with(wrap_row, [](FlexStyle& s) { s.width = {100, SizeKind::Px}; });
  // The two tolerance cases turn on this width: 45 + 10 + 45.005 is 100.005 and stays on one line,
  // while 45.02 brings it to 100.02 and wraps.
  const Rect r100{{0, 0}, {100, 28}};
  const Rect col200{{0, 0}, {200, 28}};
  // In the first entry the gaps take 20 and the three leaves 150 of the 300, which leaves 130 to
  // grow into. Shares of 1, 1 and 2 add 32.5, 32.5 and 65, so the widths are 82.5, 82.5 and 115,
  // starting at 0, 92.5 and 185. Names must stay unique after punctuation is replaced, since they
  // become test names.
  return {
      {"grow 1, 1, 2 shares 130 of 300",
       {root(row(10), kRow300), leaf(0, {50, 20}, grow(1)), leaf(0, {50, 20}, grow(1)), leaf(0, {50, 20}, grow(2))},
       {{0, {0, 0}, {300, 20}}, {1, {0, 0}, {82.5f, 20}}, {2, {92.5f, 0}, {82.5f, 20}}, {3, {185, 0}, {115, 20}}}},
      {"between spreads three children",
       {root(with(row(), [](FlexStyle& s) { s.justify = Justify::Between; }), kRow300), leaf(0, {50, 10}),
        leaf(0, {50, 10}), leaf(0, {50, 10})},
       {{1, {0, 0}, {50, 10}}, {2, {125, 0}, {50, 10}}, {3, {250, 0}, {50, 10}}}},
      {"between with one child starts it at the box",
       {root(with(row(), [](FlexStyle& s) { s.justify = Justify::Between; }), kRow300), leaf(0, {50, 10})},
       {{1, {0, 0}, {50, 10}}}},
      {"center splits the free space",
       {root(with(row(10), [](FlexStyle& s) { s.justify = Justify::Center; }), kRow300), leaf(0, {50, 10}),
        leaf(0, {50, 10})},
       {{1, {95, 0}, {50, 10}}, {2, {155, 0}, {50, 10}}}},
      {"wrap of 3 x 40 in 100 makes lines of 2 and 1",
       {root(wrap_100, r100), leaf(0, {40, 40}), leaf(0, {40, 40}), leaf(0, {40, 40})},
       {{0, {0, 0}, {100, 90}}, {1, {0, 0}, {40, 40}}, {2, {50, 0}, {40, 40}}, {3, {0, 50}, {40, 40}}}},
      {"a fit within 0.01 stays on the line",
       {root(wrap_100, r100), leaf(0, {45, 40}), leaf(0, {45.005f, 40})},
       {{0, {0, 0}, {100, 40}}, {1, {0, 0}, {45, 40}}, {2, {55, 0}, {45.005f, 40}}}},
      {"a miss by more than 0.01 wraps",
       {root(wrap_100, r100), leaf(0, {45, 40}), leaf(0, {45.02f, 40})},
       {{0, {0, 0}, {100, 90}}, {1, {0, 0}, {45, 40}}, {2, {0, 50}, {45.02f, 40}}}},
      {"shrink 2 x 80 in 100 gives 50 each",
       {root(row(), r100), leaf(0, {80, 10}, shrink), leaf(0, {80, 10}, shrink)},
       {{1, {0, 0}, {50, 10}}, {2, {50, 0}, {50, 10}}}},
      {"a short line takes its overflow from the widest shrinking child first",
       {root(row(), r100), leaf(0, {20, 10}, shrink), leaf(0, {40, 10}, shrink), leaf(0, {60, 10}, shrink)},
       {{1, {0, 0}, {20, 10}}, {2, {20, 0}, {40, 10}}, {3, {60, 0}, {40, 10}}}},
      {"the widest shrink to one length once they are cut to the next",
       {root(row(), r100), leaf(0, {30, 10}, shrink), leaf(0, {50, 10}, shrink), leaf(0, {60, 10}, shrink)},
       {{1, {0, 0}, {30, 10}}, {2, {30, 0}, {35, 10}}, {3, {65, 0}, {35, 10}}}},
      {"no shrinking child goes below its least: the line overflows",
       {root(row(), r100), leaf(0, {80, 10}, least(shrink, 60)), leaf(0, {80, 10}, least(shrink, 70))},
       {{1, {0, 0}, {60, 10}}, {2, {60, 0}, {70, 10}}}},
      {"a child at its least leaves the rest of the cut to the others",
       {root(row(), r100), leaf(0, {80, 10}, least(shrink, 70)), leaf(0, {80, 10}, shrink)},
       {{1, {0, 0}, {70, 10}}, {2, {70, 0}, {30, 10}}}},
      {"a grower cut back to the room left keeps its least",
       {root(row(), r100), leaf(0, {80, 10}, least(grow(1), 50)), leaf(0, {0, 10}, px_width(60))},
       {{1, {0, 0}, {50, 10}}, {2, {50, 0}, {60, 10}}}},
      {"a shrinking item wider than its column is cut to it, never below its least",
       {root(with(column(), [](FlexStyle& s) { s.align = Align::Start; }), col200), leaf(0, {300, 10}, least(shrink, 150)),
        leaf(0, {300, 10}, least(shrink, 250))},
       {{1, {0, 0}, {200, 10}}, {2, {0, 10}, {250, 10}}}},
      {"a grower beside a fixed child is cut to the room left",
       {root(row(), r100), leaf(0, {80, 10}, grow(1)), leaf(0, {0, 10}, px_width(60))},
       {{1, {0, 0}, {40, 10}}, {2, {40, 0}, {60, 10}}}},
      {"center across a column",
       {root(with(column(), [](FlexStyle& s) { s.align = Align::Center; }), col200), leaf(0, {50, 20})},
       {{1, {75, 0}, {50, 20}}}},
      {"stretch across a column takes the width less the margins",
       {root(column(), col200), leaf(0, {50, 20}, margins)},
       {{1, {5, 0}, {180, 20}}}},
      {"hug keeps its measured width under stretch",
       {root(column(), col200), leaf(0, {50, 20}, hug)},
       {{1, {0, 0}, {50, 20}}}},
      {"an auto-height root takes its measured height, its width the rect's",
       {root(with(column(10), [](FlexStyle& s) { s.pad = {5, 5, 5, 5}; }), col200), leaf(0, {50, 30}),
        leaf(0, {50, 40})},
       {{0, {0, 0}, {200, 90}}, {1, {5, 5}, {190, 30}}, {2, {5, 45}, {190, 40}}}},
      {"a wrapping container never placed measures as one line",
       {root(wrap_row, r100), leaf(0, {40, 40}), leaf(0, {40, 40}), leaf(0, {40, 40})},
       {{0, {0, 0}, {100, 40}}, {3, {0, 50}, {40, 40}}}},
      {"a wrapping container measures its lines at last frame's width",
       {root(wrap_row, r100), leaf(0, {40, 40}), leaf(0, {40, 40}), leaf(0, {40, 40})},
       {{0, {0, 0}, {100, 90}}},
       {{1, Rect{{0, 0}, {100, 90}}}}},
      {"a fill item in a centred column takes its widest sibling's width, centred with it",
       {root(with(column(), [](FlexStyle& s) { s.align = Align::Center; }), col200), leaf(0, {30, 10}, fill),
        leaf(0, {120, 10}), leaf(0, {0, 10}, fill)},
       {{1, {40, 0}, {120, 10}}, {2, {40, 10}, {120, 10}}, {3, {40, 20}, {120, 10}}}},
      {"a fill item wider than its siblings keeps what its content needs",
       {root(with(column(), [](FlexStyle& s) { s.align = Align::End; }), col200), leaf(0, {150, 10}, fill),
        leaf(0, {50, 10})},
       {{1, {50, 0}, {150, 10}}, {2, {150, 10}, {50, 10}}}},
      {"a fill item never takes more than the column, margins counted",
       {root(with(column(), [](FlexStyle& s) { s.align = Align::Start; }), col200),
        leaf(0, {10, 10}, with(fill, [](FlexStyle& s) { s.margin = {5, 0, 15, 0}; })), leaf(0, {260, 10}),
        leaf(0, {230, 10}, fill)},
       {{1, {5, 0}, {180, 10}}, {2, {0, 10}, {260, 10}}, {3, {0, 20}, {200, 10}}}},
      {"a fill container in a centred column is as wide as the widest sibling; its rows stretch",
       {root(with(column(), [](FlexStyle& s) { s.align = Align::Center; }), col200),
        box(0, with(column(), [](FlexStyle& s) { s.fill_across = true; })), leaf(1, {40, 10}, fill),
        leaf(0, {100, 10})},
       {{1, {50, 0}, {100, 10}}, {2, {50, 0}, {100, 10}}, {3, {50, 10}, {100, 10}}}},
      {"a shrinking item is never wider than its column",
       {root(with(column(), [](FlexStyle& s) { s.align = Align::Center; }), col200), leaf(0, {300, 10}, shrink),
        leaf(0, {300, 10})},
       {{1, {0, 0}, {200, 10}}, {2, {-50, 10}, {300, 10}}}},
      {"nested containers are placed inside their parent's slot",
       {root(column(8), Rect{{10, 20}, {210, 48}}), box(0, row()), leaf(1, {30, 10}, grow(1)), leaf(1, {30, 10}),
        leaf(0, {0, 12})},
       {{1, {10, 20}, {200, 10}}, {2, {10, 20}, {170, 10}}, {3, {180, 20}, {30, 10}}, {4, {10, 38}, {200, 12}}}},
  };
}

class FlexWorkedExample : public testing::TestWithParam<FlexCase> {};

TEST_P(FlexWorkedExample, PlacesExactly) {
  const FlexCase& c = GetParam();
  StyleState s;
  for (size_t i = 0; i < c.nodes.size(); ++i) {
    const NodeDef& d = c.nodes[i];
    FlexNode& n = s.nodes.emplace_back();
    // Must agree with the keys used in placed_last_frame.
    n.key = i + 1;
    n.parent = d.parent;
    n.style = d.style;
    n.content_size = d.content;
    n.rect = d.rect;
    n.is_container = d.container;
    n.is_root = d.parent == -1;
  }
  // Stored before the layout runs, because a wrapping container looks up its previous width while
  // it is measured.
  for (const auto& [key, rect] : c.placed_last_frame) s.placed.put(key, PlacedRect{rect, rect.min, 1});
  lay_out(s);
  for (const Want& w : c.want) {
    SCOPED_TRACE(testing::Message() << "node " << w.node);
    const FlexNode& n = s.nodes[size_t(w.node)];
    // Compared without a tolerance, so a change in the order of the float arithmetic can show up
    // here.
    EXPECT_EQ(n.pos.x, w.pos.x);
    EXPECT_EQ(n.pos.y, w.pos.y);
    EXPECT_EQ(n.size.x, w.size.x);
    EXPECT_EQ(n.size.y, w.size.y);
  }
}

INSTANTIATE_TEST_SUITE_P(Flex, FlexWorkedExample, testing::ValuesIn(worked_examples()),
                         [](const testing::TestParamInfo<FlexCase>& info) {
                           std::string name;
                           // GoogleTest accepts letters, digits and underscores in these names, so
                           // "grow 1, 1, 2" becomes "grow_1__1__2". The cast matters because
                           // isalnum is undefined for negative char values.
                           for (char ch : info.param.name) name += std::isalnum(uint8_t(ch)) ? ch : '_';
                           return name;
                         });

TEST(FlexJustify, OffsetsAndSpacingForEachJustify) {
  struct Case {
    Justify justify;
    int32_t count;
    // The free space is what is left after the gaps: with 90 free and a gap of 5, Between puts 5 +
    // 90 / 2 = 50 between three children. A single child has no space between to widen, so it
    // starts at 0 and the gap stays 5. Negative free space goes through the same sums: Center
    // starts at -10 and spills over both ends, and Between gives a spacing of -10, so children
    // overlap.
    float free, gap;
    JustifyOffsets want;
  } cases[] = {
      {Justify::Start, 3, 90, 5, {0, 5}},     {Justify::Center, 3, 90, 5, {45, 5}},
      {Justify::End, 3, 90, 5, {90, 5}},      {Justify::Between, 3, 90, 5, {0, 50}},
      {Justify::Between, 1, 90, 5, {0, 5}},   {Justify::Center, 2, -20, 0, {-10, 0}},
      {Justify::Between, 3, -20, 0, {0, -10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.justify) << " n=" << c.count << " free=" << c.free);
    const JustifyOffsets got = justify_offsets(c.justify, c.count, c.free, c.gap);
    EXPECT_EQ(got.offset, c.want.offset);
    EXPECT_EQ(got.spacing, c.want.spacing);
  }
}

}  // namespace
}  // namespace quarlo::ui
