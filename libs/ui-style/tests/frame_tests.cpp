#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/style_ctx.h"
#include "style_frames.h"

namespace quarlo::ui {
namespace {

using test::style_frame;
using test::style_frame_repaints;
using T = StyleToken;

// A small screen: a toolbar with growers and spacers, nested cards with text, optionally in a wrapping grid.
void static_screen(UiContext& ui, StyleCtx& style, bool wrap_grid) {
  style.begin(ui, "screen", {T::Column, T::Pad4, T::Gap3}, {});
  style.begin(ui, "toolbar", {T::Row, T::Gap2, T::AlignCenter}, {});
  style.text(ui, "Title", {T::TextSize5}, {});
  style.item(ui, 0);
  ui.allocate_rect({0, 24});
  ui.allocate_rect({32, 32});
  style.end(ui);
  style.begin(ui, "grid", wrap_grid ? StyleTokens{T::Row, T::Wrap, T::Gap2} : StyleTokens{T::Column, T::Gap2}, {});
  for (int i = 0; i < 9; ++i) {
    ui.push_id(ui.make_id_u64(uint64_t(i)));
    style.begin(ui, "card", {T::Column, T::Surface1, T::Pad2, T::Width32}, {});
    style.text(ui, "Card", {}, {});
    style.text(ui, "a longer caption", {T::TextMuted, T::TextSize0}, {});
    style.end(ui);
    ui.pop_id();
  }
  style.end(ui);
  style.end(ui);
}

TEST(UiStyleFrame, AStaticTreeStopsAskingForFramesFromItsSecondFrame) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  EXPECT_TRUE(style_frame_repaints(ui, style, [&] { static_screen(ui, style, false); }));
  for (int frame = 2; frame <= 4; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_FALSE(style_frame_repaints(ui, style, [&] { static_screen(ui, style, false); }));
  }
  for (const FlexNode& n : style.state().nodes) EXPECT_EQ(style.rect_of(n.key), n.rect);
}

// A frame that places an element it declared with an estimate elsewhere is a new layout; one that
// hands out last frame's rects, even where they move, is not.
TEST(UiStyleFrame, ANewLayoutIsOneThatMovedWhatItHadOnlyEstimated) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  auto centred = [&](float height) {
    style_frame(ui, style, [&] {
      style.begin(ui, "screen", {T::Column, T::AlignCenter, T::JustifyCenter}, {.height = {height, SizeKind::Px}});
      ui.allocate_rect({100, 30});
      style.end(ui);
    });
    return style.new_layout();
  };
  EXPECT_TRUE(centred(600)) << "the item was estimated at the top left";
  EXPECT_TRUE(style.settling());
  EXPECT_FALSE(centred(600));
  EXPECT_FALSE(style.settling()) << "drawn where it was placed";
  EXPECT_FALSE(centred(400)) << "moved, but from where it was placed";
  EXPECT_TRUE(style.settling()) << "drawn where the taller screen had centred it";
  style_frame(ui, style, [&] {});
  EXPECT_FALSE(style.new_layout());
}

TEST(UiStyleFrame, AWrapGridSettlesOnceItHasBeenPlacedOnce) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  std::vector<bool> repaints, settling;
  for (int frame = 0; frame < 5; ++frame) {
    repaints.push_back(style_frame_repaints(ui, style, [&] { static_screen(ui, style, true); }));
    settling.push_back(style.settling());
  }
  // Frame 1 measures the grid as one line; frame 2 breaks it at frame 1's width and grows it.
  EXPECT_EQ(repaints, (std::vector<bool>{true, true, false, false, false}));
  EXPECT_EQ(settling, repaints);
  const std::optional<Rect> grid = style.rect_of(style.state().nodes[6].key);  // nodes: screen, toolbar and its 4 items, grid
  ASSERT_TRUE(grid.has_value());
  EXPECT_GT(grid->height(), 2 * style.state().nodes[7].size.y);  // two lines of cards
}

TEST(UiStyleFrame, AnEmptyFrameAsksForNothingAndKeepsThePlacements) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  const uint64_t key = ui.make_id("screen");
  EXPECT_FALSE(style.rect_of(key).has_value());
  style_frame(ui, style, [&] { static_screen(ui, style, false); });
  const std::optional<Rect> placed = style.rect_of(key);
  ASSERT_TRUE(placed.has_value());
  EXPECT_FALSE(style_frame_repaints(ui, style, [] {}));
  EXPECT_EQ(style.rect_of(key), placed);
  EXPECT_FALSE(style.rect_of(12345).has_value());
}

TEST(UiStyleFrame, PruningEvery240FramesDropsRecordsOlderThan240Frames) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  auto declare_at = [&](uint64_t frame, const char* key) {
    ui.frame = frame - 1;
    style_frame(ui, style, [&] {
      style.begin(ui, key, {}, {});
      style.end(ui);
    });
  };
  declare_at(239, "old");
  declare_at(240, "kept");
  declare_at(241, "young");
  declare_at(480, "now");
  EXPECT_FALSE(style.rect_of(ui.make_id("old")).has_value());
  EXPECT_TRUE(style.rect_of(ui.make_id("kept")).has_value());
  declare_at(481, "later");  // not a multiple of 240: nothing pruned although "kept" is now too old
  EXPECT_TRUE(style.rect_of(ui.make_id("kept")).has_value());
  declare_at(720, "last");
  EXPECT_FALSE(style.rect_of(ui.make_id("kept")).has_value());
  EXPECT_TRUE(style.rect_of(ui.make_id("now")).has_value());
}

TEST(UiStyleFrame, ApplyingAThemeRestylesUiCoreAndAsksForAFrame) {
  UiContext ui;
  const Theme dark = dark_tokens();
  StyleCtx style = StyleCtx::create(ui, dark);
  EXPECT_EQ(ui.style.text_color, dark.base_content);
  EXPECT_EQ(ui.style.field_color, dark.base_300);
  EXPECT_EQ(ui.style.field_hover_color, dark.hover_shade(dark.base_300));
  EXPECT_EQ(ui.style.selection_color, rgba(0x5ED8EE6E));
  EXPECT_EQ(ui.style.caret_color, dark.base_content);
  EXPECT_EQ(ui.style.focus_ring_color, dark.focus_ring);
  EXPECT_EQ(ui.style.text_size, 16);

  Theme arcade = arcade_tokens();
  arcade.type_sizes[2] = 17;
  arcade.body_font = 1;
  ui.repaint = false;
  style.set_theme(ui, arcade);
  EXPECT_TRUE(ui.repaint);
  EXPECT_EQ(ui.style.text_color, rgba(0xFFF4E6FF));
  EXPECT_EQ(ui.style.text_size, 17);
  EXPECT_EQ(ui.style.text_font, 1u);
  EXPECT_EQ(style.theme().name, "arcade");
}

// Calls back into the style context from inside a declaration.
struct ReenteringMeasure : TextMeasure {
  StyleCtx* style;
  UiContext* ui;
  Vec2 measure(uint32_t, std::string_view, float) override {
    style->item(*ui, 4);
    return {};
  }
};

TEST(UiStyleFrame, EachBrokenCallOrderStopsWithItsMessage) {
  auto in_frames = [](UiContext& ui, StyleCtx& style) {
    ui.begin_frame(1.0f / 60, test::kScreen);
    style.begin_frame(ui);
  };
  struct Case {
    const char* name;
    std::function<void(UiContext&, StyleCtx&)> run;
    const char* message;
  } cases[] = {
      {"begin_frame outside a ui frame", [](UiContext& ui, StyleCtx& s) { s.begin_frame(ui); },
       "ui_style: begin_frame outside a ui frame"},
      {"begin_frame twice", [&](UiContext& ui, StyleCtx& s) { in_frames(ui, s); s.begin_frame(ui); },
       "ui_style: begin_frame inside an open style frame"},
      {"a second end_frame",
       [&](UiContext& ui, StyleCtx& s) {
         in_frames(ui, s);
         s.end_frame(ui);
         s.end_frame(ui);
       },
       "ui_style: end_frame without begin_frame"},
      {"a container left open",
       [&](UiContext& ui, StyleCtx& s) {
         in_frames(ui, s);
         s.begin(ui, "open", {}, {});
         s.end_frame(ui);
       },
       "ui_style: unbalanced begin/end"},
      {"begin outside a style frame",
       [](UiContext& ui, StyleCtx& s) {
         ui.begin_frame(1.0f / 60, test::kScreen);
         s.begin(ui, "box", {}, {});
       },
       "ui_style: begin outside begin_frame/end_frame"},
      {"end without begin", [&](UiContext& ui, StyleCtx& s) { in_frames(ui, s); s.end(ui); },
       "ui_style: end without begin"},
      {"text outside a style frame",
       [](UiContext& ui, StyleCtx& s) {
         ui.begin_frame(1.0f / 60, test::kScreen);
         s.text(ui, "hello", {}, {});
       },
       "ui_style: text outside begin_frame/end_frame"},
      {"an operation inside another",
       [&](UiContext& ui, StyleCtx& s) {
         auto measure = std::make_unique<ReenteringMeasure>();
         measure->style = &s;
         measure->ui = &ui;
         ui.set_text_measure(std::move(measure));
         in_frames(ui, s);
         s.begin(ui, "box", {}, {});
         s.text(ui, "hello", {}, {});
       },
       "ui_style: style state already in use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          UiContext ui;
          StyleCtx style = StyleCtx::create(ui, dark_tokens());
          c.run(ui, style);
        },
        c.message);
  }
}

TEST(UiStyleFrame, OpenContainersKeepTheStateAlive) {
  UiContext ui;
  std::weak_ptr<const StyleState> watch;
  ui.begin_frame(1.0f / 60, test::kScreen);
  {
    StyleCtx style = StyleCtx::create(ui, dark_tokens());
    style.begin_frame(ui);
    style.begin(ui, "box", {}, {});
    watch = std::shared_ptr<const StyleState>(ui.current_layout().host, &style.state());
  }
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(ui.allocate_rect({10, 10}).width(), 10);  // the host still answers
  ui.pop_layout();
  ui.pop_id();
  EXPECT_TRUE(watch.expired());
  ui.end_frame();
}

}  // namespace
}  // namespace quarlo::ui
