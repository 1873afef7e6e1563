/*
 * Checks what a StyleCtx hands out while elements are being declared and what reaches the draw
 * list afterwards. A rect is needed before the current frame has been laid out, so the first frame
 * gives an estimate and later frames give the previous placement; tests of settled geometry
 * therefore declare the same tree two or three times and look at the last pass. The style frame is
 * nested in the UiContext frame, each begin is closed by an end, and push_layout sets the region a
 * root container starts from. Expected numbers come from the theme scales, where step 1 is 4 and
 * step 2 is 8.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/style_ctx.h"
#include "style_frames.h"

namespace quarlo::ui {
namespace {

using test::style_frame;
using T = StyleToken;

// Leaves the other props at their defaults, so the gap is the single override.
StyleProps gap_props(float gap) {
  StyleProps p;
  p.gap = gap;
  return p;
}

// With no earlier frame to consult, items are handed their requested size at the running cursor:
// the width stays 100 although the column is 400 wide.
TEST(UiStyleDeclare, TheFirstDeclarationIsHandedAnEstimateAtTheParentsCursor) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  style_frame(ui, style, [&] {
    ui.push_layout({{10, 20}, {410, 320}}, 0);
    style.begin(ui, "list", {T::Column}, gap_props(8));
    EXPECT_EQ(ui.allocate_rect({100, 30}), (Rect{{10, 20}, {110, 50}}));
    // The node's cursor is relative to its content and already includes the gap: 30 + 8 = 38. The
    // next item therefore starts at y = 20 + 38 = 58.
    EXPECT_EQ(style.state().nodes[0].cursor, 38);
    EXPECT_EQ(ui.current_layout().cursor, 30);  // ui-core's reach of the content, no gap
    EXPECT_EQ(ui.allocate_rect({100, 30}), (Rect{{10, 58}, {110, 88}}));
    style.end(ui);
    ui.pop_layout();
  });
}

// Rects from the last frame must be shifted by however far the root has moved since; handing them
// out unshifted would make the content trail its panel by a frame.
TEST(UiStyleDeclare, ARootMovedBetweenFramesMovesEveryDescendant) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  std::vector<Rect> handed;
  auto declare = [&](float x) {
    handed.clear();
    ui.push_layout({{x, 20}, {x + 300, 320}}, 0);
    style.begin(ui, "panel", {T::Column, T::Pad2, T::Gap1}, {});
    style.begin(ui, "toolbar", {T::Row, T::Gap2}, {});
    // Read straight after begin, last_rect is the container's own rect, so nested containers are
    // checked along with plain items.
    handed.push_back(style.last_rect());
    handed.push_back(ui.allocate_rect({40, 20}));
    // A width of 0 leaves the size open, so this item depends on the row's layout and not just on
    // its own request.
    handed.push_back(ui.allocate_rect({0, 20}));
    style.end(ui);
    style.text(ui, "status", {T::Pad1}, {});
    handed.push_back(style.last_rect());
    style.end(ui);
    ui.pop_layout();
  };
  // The first pass hands out estimates and the second the placement made from them. Only then is
  // there a stable set to compare a move against.
  style_frame(ui, style, [&] { declare(10); });
  style_frame(ui, style, [&] { declare(10); });
  const std::vector<Rect> settled = handed;
  style_frame(ui, style, [&] { declare(15); });
  // Stops the test on a mismatch, because the loop indexes both vectors.
  ASSERT_EQ(handed.size(), settled.size());
  for (size_t i = 0; i < handed.size(); ++i) {
    SCOPED_TRACE(i);
    // The root went from x = 10 to x = 15, so both x edges move by 5 and y stays put.
    EXPECT_EQ(handed[i], (Rect{{settled[i].min.x + 5, settled[i].min.y}, {settled[i].max.x + 5, settled[i].max.y}}));
  }
}

// A plain rect, a spacer and a text each use up one ordinal of their parent, so inserting a child
// changes the keys of the anonymous siblings after it.
TEST(UiStyleDeclare, AnonymousChildrenAreKeyedByTheirOrdinal) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  std::vector<uint64_t> keys[2];
  for (auto& frame_keys : keys) {
    style_frame(ui, style, [&] {
      style.begin(ui, "menu", {}, {});
      ui.allocate_rect({0, 0});
      style.item(ui, 4);
      style.text(ui, "third", {}, {});
      style.end(ui);
      // Four nodes are expected: the named container first, then its three children in declaration
      // order.
      for (const FlexNode& n : style.state().nodes) frame_keys.push_back(n.key);
    });
  }
  ASSERT_EQ(keys[0].size(), 4u);
  EXPECT_EQ(keys[0][0], ui.make_id("menu"));
  // The text's key comes from its place, 2, and not from the string "third".
  for (int32_t n = 0; n < 3; ++n) EXPECT_EQ(keys[0][size_t(n) + 1], child_key(keys[0][0], n));
  EXPECT_EQ(keys[0], keys[1]);
  // The parent's key takes part as well, so equal ordinals under different parents do not collide.
  EXPECT_NE(child_key(keys[0][0], 1), child_key(keys[0][0] + 1, 1));
}

// In the 300 wide row three items of 50 leave 150 over. A spacer of 0 takes it and puts the last
// item at 250, while one of 12 puts it at 50 + 12 + 50 = 112. Without a spacer, the open middle
// item grows to 200, which gives 250 again. Items asking for height 0 settle at 28, so the third
// in a column starts at 56.
TEST(UiStyleDeclare, SpacersAndOpenSizesShareARowOrStretchAcrossAColumn) {
  struct Case {
    const char* name;
    StyleToken direction;
    float spacer;     // < 0: no spacer
    float mid_width;  // the middle item's requested width
    Rect want_last;   // the last item's settled rect
  } cases[] = {
      {"a spacer of 0 takes the leftover", T::Row, 0, 50, {{250, 0}, {300, 28}}},
      {"a spacer of 12 is a fixed gap", T::Row, 12, 50, {{112, 0}, {162, 28}}},
      {"an item without a width shares the row", T::Row, -1, 0, {{250, 0}, {300, 28}}},
      {"an item without a width stretches across a column", T::Column, -1, 0, {{0, 56}, {50, 84}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, dark_tokens());
    Rect mid, last;
    // The second pass reads what the first one placed; a single pass would compare estimates.
    for (int frame = 0; frame < 2; ++frame) {
      style_frame(ui, style, [&] {
        ui.push_layout({{0, 0}, {300, 600}}, 0);
        style.begin(ui, "bar", {c.direction}, {});
        ui.allocate_rect({50, 0});
        // A spacer of 0 has a meaning of its own, so a negative value stands for none.
        if (c.spacer >= 0) style.item(ui, c.spacer);
        mid = ui.allocate_rect({c.mid_width, 0});
        last = ui.allocate_rect({50, 0});
        style.end(ui);
        ui.pop_layout();
      });
    }
    EXPECT_EQ(last, c.want_last);
    if (c.direction == T::Column) {
      // Across a column the open width becomes the full 300 of the layout.
      EXPECT_EQ(mid.width(), 300);
    }
  }
}

// Text items (what widgets that cut or wrap their text ask for) give up width, never height: along a
// row they shrink with it; a column too short for them overflows, its items one under another, and a
// text wider than the column is cut to it.
TEST(UiStyleDeclare, TextItemsGiveUpWidthButKeepTheirHeight) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  Rect title, box, footer, wide, left, right;
  for (int frame = 0; frame < 3; ++frame) {
    style_frame(ui, style, [&] {
      ui.push_layout({{0, 0}, {300, 600}}, 0);
      // The content needs 24 + 40 + 24 + 24 and three gaps of 4, 124 in all, against a height of
      // 40, so the column is forced to overflow.
      style.begin(ui, "panel", {T::Column, T::Gap1}, {.width = {100, SizeKind::Px}, .height = {40, SizeKind::Px}});
      title = ui.allocate_text_rect({60, 24});
      box = ui.allocate_rect({0, 40});
      footer = ui.allocate_text_rect({60, 24});
      wide = ui.allocate_text_rect({160, 24});
      style.end(ui);
      style.begin(ui, "row", {T::Row}, {.width = {100, SizeKind::Px}});
      // Two texts of 80 share a row of 100, so the cut of 60 falls evenly and leaves 50 each.
      left = ui.allocate_text_rect({80, 24});
      right = ui.allocate_text_rect({80, 24});
      style.end(ui);
      ui.pop_layout();
    });
  }
  EXPECT_EQ(title.height(), 24);
  // Order is checked here and not exact positions: each item has to start at or below the end of
  // the one before it.
  EXPECT_GE(box.min.y, title.max.y) << "the box starts below the title";
  EXPECT_GE(footer.min.y, box.max.y);
  EXPECT_EQ(wide.width(), 100) << "cut to the column";
  EXPECT_EQ(left.width(), 50);
  EXPECT_EQ(right.width(), 50);
  EXPECT_EQ(left.height(), 24);
}

// A column opened outside any flex container whose children grow takes the height its layout has left
// below it, and gives that room to them; without growing children it is as tall as its content.
TEST(UiStyleDeclare, ARootColumnWithGrowingChildrenTakesTheRoomBelowIt) {
  for (bool grows : {true, false}) {
    SCOPED_TRACE(grows);
    UiContext ui;
    StyleCtx style = StyleCtx::create(ui, dark_tokens());
    Rect filler, last;
    for (int frame = 0; frame < 3; ++frame) {
      style_frame(ui, style, [&] {
        // The layout is 400 high. Two items of 30 leave 340 for the filler and the last item ends
        // at 500. Without growth the filler is 0 high and the column ends at 100 + 30 + 30 = 160.
        ui.push_layout({{0, 100}, {300, 500}}, 0);
        style.begin(ui, "screen", {T::Column}, {});
        ui.allocate_rect({0, 30});
        style.begin(ui, "filler", {T::Column}, {.grow = grows ? 1.0f : 0.0f});
        style.end(ui);
        filler = style.last_rect();
        last = ui.allocate_rect({0, 30});
        style.end(ui);
        ui.pop_layout();
      });
    }
    EXPECT_EQ(filler.height(), grows ? 340 : 0);
    EXPECT_EQ(last.max.y, grows ? 500 : 160);
  }
}

// Outside a container no flex node is made. The rect is the estimated text size plus 8 of padding
// on each side, 32 + 16 by 16 + 16, and the text is drawn inside that padding.
TEST(UiStyleDeclare, TextOutsideAFlexContainerTakesItsPaddedSizeFromUiCore) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  // Opening and closing the frame by hand gives access to the list that ui.end_frame returns. The
  // style frame opens after the UiContext frame and closes before it.
  ui.begin_frame(1.0f / 60, test::kScreen);
  style.begin_frame(ui);
  ui.push_layout({{0, 0}, {300, 600}}, 0);
  style.text(ui, "abcd", {T::Pad2}, {});  // estimate: 4 x 16 x 0.5 by 16
  ui.pop_layout();
  EXPECT_EQ(style.last_rect(), (Rect{{0, 0}, {48, 32}}));
  EXPECT_TRUE(style.state().nodes.empty());
  style.end_frame(ui);
  const DrawList& list = ui.end_frame();
  ASSERT_EQ(list.commands.size(), 1u);
  EXPECT_EQ(list.commands[0].text.pos, (Vec2{8, 8}));
  EXPECT_EQ(list.text_of(list.commands[0]), "abcd");
}

// Records what it was asked to measure.
struct RecordingMeasure : TextMeasure {
  // Borrowed, not owned. The context takes over the measurer itself, so the test reads the calls
  // through its own vector, which must be alive whenever something is measured.
  std::vector<std::string>* calls;
  explicit RecordingMeasure(std::vector<std::string>* c) : calls(c) {}
  Vec2 measure(uint32_t font, std::string_view text, float size) override {
    // One string per call, in the order font, text, size, for example "1 Play 24".
    calls->push_back(std::to_string(font) + " " + std::string(text) + " " + std::to_string(int(size)));
    // The answer is the same for any text, so expected rects depend on padding alone.
    return {10, 5};
  }
};

TEST(UiStyleDeclare, TextIsMeasuredInItsFontAndSizeAndDrawnAtTheContentCorner) {
  UiContext ui;
  std::vector<std::string> calls;
  ui.set_text_measure(std::make_unique<RecordingMeasure>(&calls));
  Theme theme = dark_tokens();
  // Both fonts are 0 in the preset; giving the label font another number shows that FontLabel was
  // honoured.
  theme.label_font = 1;
  StyleCtx style = StyleCtx::create(ui, theme);
  ui.begin_frame(1.0f / 60, test::kScreen);
  style.begin_frame(ui);
  style.begin(ui, "card", {T::Row, T::Pad1}, {});
  style.text(ui, "Play", {T::FontLabel, T::TextSize5, T::PadX2, T::FillPrimary}, {});
  const Rect text_rect = style.last_rect();
  // Copied, so the checks after the frame still see the node as it was declared. The card is node
  // 0 and the text node 1.
  const FlexNode text_node = style.state().nodes[1];
  style.end(ui);
  style.end_frame(ui);
  const DrawList& list = ui.end_frame();

  EXPECT_EQ(calls, (std::vector<std::string>{"1 Play 24"}));
  EXPECT_EQ(text_node.content_size, (Vec2{10, 5}));
  EXPECT_EQ(text_node.style.width, (SizeSpec{0, SizeKind::Hug}));
  EXPECT_EQ(text_rect, (Rect{{4, 4}, {30, 9}}));  // 10 + 8 + 8 wide, 5 tall, at the card's content corner
  // The card has no fill and draws nothing, so the two commands are the text's own box and then
  // its glyphs.
  ASSERT_EQ(list.commands.size(), 2u);
  EXPECT_EQ(list.commands[0].tag, DrawTag::Rect);
  EXPECT_EQ(list.commands[0].rect.color, theme.primary);
  // The text starts at x = 4 of card padding + 8 of its own = 12; PadX2 adds nothing vertically.
  EXPECT_EQ(list.commands[1].text.pos, (Vec2{12, 4}));
  // No text colour was requested: FillPrimary brings its matching content colour with it.
  EXPECT_EQ(list.commands[1].text.color, theme.primary_content);
  EXPECT_EQ(list.commands[1].text.font, 1u);
}

TEST(UiStyleDeclare, ARepeatedTextIsMeasuredOncePerStyleFrame) {
  UiContext ui;
  std::vector<std::string> calls;
  ui.set_text_measure(std::make_unique<RecordingMeasure>(&calls));
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  for (int frame = 0; frame < 2; ++frame) {
    style_frame(ui, style, [&] {
      style.begin(ui, "list", {T::Column}, {});
      for (int i = 0; i < 3; ++i) style.text(ui, "row", {}, {});
      style.text(ui, "row", {T::TextSize5}, {});
      style.end(ui);
    });
  }
  // Three equal rows cost one measurement, and the same string at size 24 costs another. The
  // second frame repeats both, so results are not carried over between frames.
  EXPECT_EQ(calls, (std::vector<std::string>{"0 row 16", "0 row 24", "0 row 16", "0 row 24"}));
}

// Nodes keep last frame's placement slot by their index; reordering gives every index another key.
TEST(UiStyleDeclare, ReorderedElementsAreHandedTheirOwnLastRects) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  std::vector<Rect> handed(6);
  auto declare = [&](bool reversed) {
    ui.push_layout({{0, 0}, {300, 600}}, 0);
    style.begin(ui, "list", {T::Column, T::Gap1}, {});
    for (int k = 0; k < 6; ++k) {
      const int i = reversed ? 5 - k : k;
      // The pushed id ties each row's key to i and not to its position, which is what lets a
      // reordered row find its own rect.
      ui.push_id(ui.make_id_u64(uint64_t(i)));
      style.begin(ui, "row", {T::Row}, {});
      handed[size_t(i)] = style.last_rect();
      // Every row has its own size, so a rect handed to the wrong row cannot pass unnoticed.
      ui.allocate_rect({float(10 + i), float(5 + i)});
      style.end(ui);
      ui.pop_id();
    }
    style.end(ui);
    ui.pop_layout();
  };
  style_frame(ui, style, [&] { declare(false); });
  style_frame(ui, style, [&] { declare(false); });
  const std::vector<Rect> settled = handed;
  style_frame(ui, style, [&] { declare(true); });
  // The frame that first declares the reversed order still hands each row the rect placed for it
  // before the change.
  EXPECT_EQ(handed, settled);
  style_frame(ui, style, [&] { declare(true); });
  EXPECT_NE(handed, settled);  // the reversed order was placed and is handed out now
  // Row 5 is now declared first and sits where row 0 used to be.
  EXPECT_EQ(handed[5].min.y, settled[0].min.y);
}

TEST(UiStyleDeclare, ContainersDrawTheirBoxAndClipTheirContent) {
  UiContext ui;
  const Theme dark = dark_tokens();
  StyleCtx style = StyleCtx::create(ui, dark);
  ui.begin_frame(1.0f / 60, test::kScreen);
  style.begin_frame(ui);
  ui.push_layout({{0, 0}, {200, 600}}, 0);
  style.begin(ui, "panel", {T::Surface2, T::Radius2, T::Pad2, T::Clip}, {});
  // Padding of 8 comes off each side: 200 x 28 becomes 8 to 192 across and 8 to 20 down.
  EXPECT_EQ(ui.clip_rect(), (Rect{{8, 8}, {192, 20}}));  // the content rect of a 200 x 28 root
  EXPECT_EQ(ui.current_layout().rect, ui.clip_rect());
  style.end(ui);
  style.begin(ui, "quiet", {}, {});  // no fill, no border: nothing drawn
  style.end(ui);
  ui.pop_layout();
  style.end_frame(ui);
  const std::vector<DrawCmd>& cmds = ui.end_frame().commands;
  // In order these are the two shadow layers of elevation 2, the box, and the clip pair. The quiet
  // container adds none.
  ASSERT_EQ(cmds.size(), 5u);
  EXPECT_EQ(cmds[0].tag, DrawTag::Shadow);
  EXPECT_EQ(cmds[1].tag, DrawTag::Shadow);
  EXPECT_EQ(cmds[2].tag, DrawTag::Rect);
  EXPECT_EQ(cmds[2].rect.color, rgba(0x1D2533FF));
  EXPECT_EQ(cmds[2].rect.border_color, dark.border_strong);
  EXPECT_EQ(cmds[2].rect.radii, (Radii{8, 8, 8, 8}));
  EXPECT_EQ(cmds[3].tag, DrawTag::PushClip);
  EXPECT_EQ(cmds[4].tag, DrawTag::PopClip);
}

// An open style frame is not enough: the answer turns true between a begin and its end, and just
// for the context that made the container, even though both share one UiContext.
TEST(UiStyleDeclare, InFrameOnlyInsideThisContextsFlexContainers) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  StyleCtx other = StyleCtx::create(ui, dark_tokens());
  EXPECT_FALSE(style.in_frame(ui));
  ui.begin_frame(1.0f / 60, test::kScreen);
  style.begin_frame(ui);
  other.begin_frame(ui);
  EXPECT_FALSE(style.in_frame(ui));
  style.begin(ui, "mine", {}, {});
  EXPECT_TRUE(style.in_frame(ui));
  EXPECT_FALSE(other.in_frame(ui));
  EXPECT_EQ(style.last_rect(), style.state().nodes[0].rect);
  style.end(ui);
  EXPECT_FALSE(style.in_frame(ui));
  // The contexts close in the reverse order of opening.
  other.end_frame(ui);
  style.end_frame(ui);
  ui.end_frame();
}

// Containers and text keep recently resolved token sets; what they are given must be exactly what
// resolving gives, with the props applied on top, and a new theme must not see the old theme's styles.
TEST(UiStyleDeclare, DeclaredStylesAreTheResolvedStylesOfTheCurrentTheme) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  // Used by both containers with different props, so props from one use must not leak into the
  // other through a remembered token set.
  const StyleTokens card{T::Column, T::Surface2, T::Pad2, T::Gap3, T::Radius2};
  // Width48 gives the texts a set width, so their height is the one size left to hug.
  const StyleTokens caption{T::TextMuted, T::TextSize0, T::Width48, T::Grow};
  StyleProps wide;
  wide.width = {120, SizeKind::Px};
  wide.fill = 0x11223344;
  auto declare = [&] {
    style_frame(ui, style, [&] {
      ui.push_layout({{0, 0}, {400, 300}}, 0);
      style.begin(ui, "a", card, {});
      style.begin(ui, "b", card, gap_props(5));  // same tokens, other props
      style.text(ui, "x", caption, {});
      style.text(ui, "y", caption, wide);
      style.end(ui);
      style.end(ui);
      ui.pop_layout();
    });
  };
  // The second round declares the same tokens under another theme, which would expose styles
  // remembered from the first.
  for (const Theme& theme : {dark_tokens(), arcade_tokens()}) {
    style.set_theme(ui, theme);
    declare();
    const std::vector<FlexNode>& nodes = style.state().nodes;
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0].style, resolve_style(theme, card, {}));
    EXPECT_EQ(nodes[1].style, resolve_style(theme, card, gap_props(5)));
    FlexStyle text = resolve_style(theme, caption, {});
    text.height = {0, SizeKind::Hug};  // text hugs an unset size
    EXPECT_EQ(nodes[2].style, text);
    FlexStyle wide_text = resolve_style(theme, caption, wide);
    wide_text.height = {0, SizeKind::Hug};
    EXPECT_EQ(nodes[3].style, wide_text);
  }
}

}  // namespace
}  // namespace quarlo::ui
