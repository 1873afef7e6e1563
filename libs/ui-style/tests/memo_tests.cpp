// Memoised layouts: recording, replaying under the current container or as roots, and the mark checks.
#include <gtest/gtest.h>

#include "quarlo/ui_style/memo.h"
#include "style_frames.h"

namespace quarlo::ui {
namespace {

using T = StyleToken;

void memo(UiContext& ui, uint64_t key, MemoOp op) { ui.memo_host->memo(ui, key, op); }

TEST(UiStyleMemo, AnEmptyCommitRecordsAnEntryThatReplaysNothingButRefreshesItsFrame) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  ASSERT_NE(ui.memo_host, nullptr);
  test::style_frame(ui, style, [&] {
    memo(ui, 7, MemoOp::BeginMark);
    memo(ui, 7, MemoOp::Commit);
  });
  ASSERT_EQ(style.state().memos.count(7), 1u);
  EXPECT_TRUE(style.state().memos.at(7).nodes.empty());
  EXPECT_EQ(style.state().memos.at(7).frame, 1u);
  size_t nodes = 0;
  test::style_frame(ui, style, [&] {
    memo(ui, 7, MemoOp::Replay);
    memo(ui, 99, MemoOp::Replay);  // never committed: nothing
    nodes = style.state().nodes.size();
  });
  EXPECT_EQ(nodes, 0u);
  EXPECT_EQ(style.state().memos.at(7).frame, 2u);
  EXPECT_EQ(style.state().memos.count(99), 0u);
}

TEST(UiStyleMemo, ATextAndASpacerReplayInTheirContainerAndKeepLaterKeys) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  uint64_t live_key = 0, replayed_key = 0;
  int32_t live_children = 0, replayed_children = 0;
  std::vector<uint64_t> live_recorded, replayed_recorded;
  auto screen = [&](bool live, uint64_t& after_key, int32_t& children, std::vector<uint64_t>& recorded) {
    test::style_frame(ui, style, [&] {
      style.begin(ui, "box", {T::Column}, {});
      const size_t first = style.state().nodes.size();
      if (live) {
        memo(ui, 5, MemoOp::BeginMark);
        style.text(ui, "Hello", {}, {});
        style.item(ui, 0);
        memo(ui, 5, MemoOp::Commit);
      } else {
        memo(ui, 5, MemoOp::Replay);
      }
      for (size_t i = first; i < style.state().nodes.size(); ++i) recorded.push_back(style.state().nodes[i].key);
      style.text(ui, "After", {}, {});
      after_key = style.state().nodes.back().key;
      children = style.state().nodes[0].child_count;
      style.end(ui);
    });
  };
  screen(true, live_key, live_children, live_recorded);
  EXPECT_EQ(style.state().memos.at(5).root_items, 2);
  EXPECT_EQ(style.state().memos.at(5).nodes.size(), 2u);
  screen(false, replayed_key, replayed_children, replayed_recorded);
  EXPECT_EQ(replayed_recorded, live_recorded);
  EXPECT_EQ(replayed_key, live_key);
  EXPECT_EQ(replayed_children, live_children);
  EXPECT_EQ(style.state().nodes[1].parent, 0);
  // The replayed nodes took last frame's placements.
  EXPECT_EQ(style.rect_of(live_recorded[0])->width(), ui.text_measure->measure(0, "Hello", 16).x);
}

TEST(UiStyleMemo, ANodeWhoseParentLayOutsideIsReplayedUnderTheCurrentContainerOrAsARoot) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  test::style_frame(ui, style, [&] {
    style.begin(ui, "outer", {T::Column}, {});
    memo(ui, 3, MemoOp::BeginMark);
    style.begin(ui, "inner", {T::Row}, {});
    style.text(ui, "x", {}, {});
    style.end(ui);
    memo(ui, 3, MemoOp::Commit);
    style.end(ui);
  });
  const MemoEntry& e = style.state().memos.at(3);
  ASSERT_EQ(e.nodes.size(), 2u);
  EXPECT_EQ(e.nodes[0].parent, -1);
  EXPECT_EQ(e.nodes[1].parent, 0);
  EXPECT_EQ(e.root_items, 0);  // the inner container is keyed, not anonymous
  test::style_frame(ui, style, [&] {
    style.begin(ui, "other", {T::Column}, {});
    memo(ui, 3, MemoOp::Replay);
    EXPECT_EQ(style.state().nodes[1].parent, 0);
    EXPECT_EQ(style.state().nodes[2].parent, 1);
    style.end(ui);
    memo(ui, 3, MemoOp::Replay);  // outside any container: a root
    EXPECT_EQ(style.state().nodes[3].parent, -1);
    EXPECT_EQ(style.state().nodes[4].parent, 3);
  });
}

TEST(UiStyleMemo, EntriesUnusedForMoreThan240FramesArePruned) {
  UiContext ui;
  StyleCtx style = StyleCtx::create(ui, dark_tokens());
  test::style_frame(ui, style, [&] {
    for (uint64_t key : {1, 2}) {
      memo(ui, key, MemoOp::BeginMark);
      memo(ui, key, MemoOp::Commit);
    }
  });
  while (ui.frame < 479) test::style_frame(ui, style, [&] {
    if (ui.frame == 300) memo(ui, 2, MemoOp::Replay);
  });
  EXPECT_EQ(style.state().memos.size(), 2u);  // at frame 240 both were used within 240 frames
  test::style_frame(ui, style, [] {});
  EXPECT_EQ(style.state().memos.count(1), 0u);
  EXPECT_EQ(style.state().memos.count(2), 1u);
}

TEST(UiStyleMemoDeathTest, MarksMustCloseInOrder) {
  EXPECT_DEATH(
      {
        UiContext ui;
        StyleCtx style = StyleCtx::create(ui, dark_tokens());
        test::style_frame(ui, style, [&] {
          memo(ui, 0xA1, MemoOp::BeginMark);
          memo(ui, 0xB2, MemoOp::BeginMark);
          memo(ui, 0xA1, MemoOp::Commit);
        });
      },
      "ui_style: memo layout marks out of order.*00000000000000b2.*00000000000000a1");
  EXPECT_DEATH(
      {
        UiContext ui;
        StyleCtx style = StyleCtx::create(ui, dark_tokens());
        test::style_frame(ui, style, [&] { memo(ui, 1, MemoOp::Commit); });
      },
      "ui_style: memo layout commit without begin");
}

}  // namespace
}  // namespace quarlo::ui
