#include "quarlo/ui_core/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "quarlo/ui_core/image.h"
#include "quarlo/ui_core/ui_context.h"
#include "ui_records.h"

namespace quarlo::ui {
namespace {

using test::kScreen;

Rect R(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }

TEST(UiRect, ShrinkContainsAndIntersect) {
  const float nan = std::nanf("");
  EXPECT_EQ(R(0, 0, 10, 10).shrink(-2), R(-2, -2, 12, 12));
  struct Case {
    const char* name;
    Vec2 point;
    bool inside;
  } points[] = {
      {"min corner is inside", {0, 0}, true},
      {"max x edge is outside", {10, 5}, false},
      {"max y edge is outside", {5, 10}, false},
  };
  for (const Case& c : points) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(R(0, 0, 10, 10).contains(c.point), c.inside);
  }
  EXPECT_EQ(R(0, 0, 10, 10).intersect(R(5, -5, 20, 8)), R(5, 0, 10, 8));
  EXPECT_EQ(R(nan, 0, 10, nan).intersect(R(5, nan, nan, 8)), R(5, 0, 10, 8));  // NaN operands are ignored
  EXPECT_EQ(R(0, 0, 10, 10).intersect(R(20, 20, 30, 30)), R(20, 20, 10, 10));  // not normalised
}

TEST(UiLayout, PlainEntriesStackItemsTopToBottom) {
  const float nan = std::nanf("");
  struct Step {
    float space;  // add_space before the item
    Vec2 size;
    Rect want;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"default rows with the root gap", {{0, {0, 0}, R(0, 0, 800, 28)}, {0, {0, 0}, R(0, 34, 800, 62)}}},
      {"a wider request is cut to the entry", {{0, {1000, 10}, R(0, 0, 800, 10)}}},
      {"a narrower request keeps the left edge", {{0, {120, 10}, R(0, 0, 120, 10)}}},
      {"NaN and negative sizes take the defaults", {{0, {nan, -5}, R(0, 0, 800, 28)}, {0, {-1, nan}, R(0, 34, 800, 62)}}},
      {"space adds no gap", {{0, {0, 10}, R(0, 0, 800, 10)}, {10, {0, 10}, R(0, 26, 800, 36)}}},
      {"negative space moves up", {{0, {0, 10}, R(0, 0, 800, 10)}, {-16, {0, 10}, R(0, 0, 800, 10)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    ui.begin_frame(0.016f, kScreen);
    for (const Step& s : c.steps) {
      if (s.space != 0) ui.add_space(s.space);
      EXPECT_EQ(ui.allocate_rect(s.size), s.want);
    }
    ui.end_frame();
  }
}

TEST(UiLayout, PushedEntriesLayOutInTheirRectAndPopBackToTheRoot) {
  UiContext ui;
  ui.begin_frame(0.016f, kScreen);
  ui.allocate_rect({0, 0});
  ui.push_layout(R(100, 200, 300, 400), 2);
  EXPECT_EQ(ui.allocate_rect({0, 10}), R(100, 200, 300, 210));
  EXPECT_EQ(ui.allocate_rect({0, 10}), R(100, 212, 300, 222));
  LayoutEntry popped = ui.pop_layout();
  EXPECT_EQ(popped.cursor, 24);
  EXPECT_EQ(ui.allocate_rect({0, 0}), R(0, 34, 800, 62));
  ui.end_frame();
}

// A host that places every item at a fixed spot of its container, and remembers what it was asked.
struct GridHost : LayoutHost {
  std::vector<Vec2> asked;
  std::vector<uint64_t> nodes;
  Rect allocate(UiContext& ui, Vec2 size) override {
    asked.push_back(size);
    nodes.push_back(ui.current_layout().host_node);
    const float x = float(asked.size()) * 100;
    return R(x, 0, x + 50, 50);
  }
};

TEST(UiLayout, AnEntryWithAHostHandsEveryRequestToIt) {
  UiContext ui;
  auto host = std::make_shared<GridHost>();
  ui.begin_frame(0.016f, kScreen);
  ui.push_layout_entry(LayoutEntry{R(0, 0, 400, 400), host, 7, 0, 5});
  EXPECT_EQ(ui.allocate_rect({30, 0}), R(100, 0, 150, 50));
  EXPECT_EQ(ui.allocate_rect({0, 20}), R(200, 0, 250, 50));
  EXPECT_EQ(ui.current_layout().cursor, 0);  // the host keeps its own state
  ui.pop_layout();
  ui.end_frame();
  EXPECT_EQ(host->asked, (std::vector<Vec2>{{30, 0}, {0, 20}}));
  EXPECT_EQ(host->nodes, (std::vector<uint64_t>{7, 7}));
}

TEST(UiClip, ScissorsIntersectAndRecordPushAndPop) {
  UiContext ui;
  ui.begin_frame(0.016f, kScreen);
  ui.push_scissor(R(-10, 100, 300, 900));
  EXPECT_EQ(ui.clip_rect(), R(0, 100, 300, 600));
  ui.push_scissor(R(400, 0, 500, 50));  // outside: an inverted rect that holds no point
  EXPECT_EQ(ui.clip_rect(), R(400, 100, 300, 50));
  EXPECT_FALSE(ui.clip_rect().contains({350, 75}));
  ui.pop_scissor();
  ui.pop_scissor();
  EXPECT_EQ(ui.clip_rect(), R(0, 0, 800, 600));
  const DrawList& out = ui.end_frame();
  ASSERT_EQ(out.commands.size(), 4u);
  EXPECT_EQ(out.commands[0].tag, DrawTag::PushClip);
  EXPECT_EQ(out.commands[0].clip.rect, R(0, 100, 300, 600));
  EXPECT_EQ(out.commands[1].clip.rect, R(400, 100, 300, 50));
  EXPECT_EQ(out.commands[2].tag, DrawTag::PopClip);
  EXPECT_EQ(out.commands[3].tag, DrawTag::PopClip);
}

TEST(UiDrawList, TextCommandsShareOneBufferBackToBack) {
  UiContext ui;
  ui.begin_frame(0.016f, kScreen);
  ui.draw_text({0, 0}, "", 0xFFFFFFFF, 0, 16);
  EXPECT_TRUE(ui.base_list.commands.empty());
  EXPECT_TRUE(ui.base_list.text.empty());
  ui.draw_text({1, 2}, "h\xC3\xA9", 0xFF00FF00, 1, 12);
  ui.draw_label({3, 4}, "xyz", 0xFF0000FF, 0);
  ui.draw_text({5, 6}, "\xFF\xFE", 0xFF0000FF, 0, 12);
  const DrawList& out = ui.end_frame();
  ASSERT_EQ(out.commands.size(), 3u);
  const TextCmd& a = out.commands[0].text;
  const TextCmd& b = out.commands[1].text;
  EXPECT_EQ(b.start, a.start + a.len);
  EXPECT_EQ(out.text_of(out.commands[0]), "h\xC3\xA9");
  EXPECT_EQ(out.text_of(out.commands[1]), "xyz");
  EXPECT_EQ(b.font, ui.style.text_font);
  EXPECT_EQ(b.size, ui.style.text_size);
  EXPECT_EQ(out.text_of(out.commands[2]), "");  // not UTF-8
}

TEST(UiImage, FitModesPlaceTheImageAndCutItsRegion) {
  const float inf = INFINITY;
  struct Case {
    const char* name;
    Rect rect;
    float aspect;
    ImageFit fit;
    Rect want_rect;
    Vec2 want_uv_min, want_uv_max;
  } cases[] = {
      {"contain a square in a wide rect", R(10, 20, 210, 120), 1, ImageFit::Contain, R(60, 20, 160, 120), {0, 0}, {1, 1}},
      {"contain a wide image in a square", R(0, 0, 100, 100), 2, ImageFit::Contain, R(0, 25, 100, 75), {0, 0}, {1, 1}},
      {"cover cuts V to its middle half", R(0, 0, 200, 100), 1, ImageFit::Cover, R(0, 0, 200, 100), {0, 0.25f}, {1, 0.75f}},
      {"cover cuts U of a wide image", R(0, 0, 100, 100), 4, ImageFit::Cover, R(0, 0, 100, 100), {0.375f, 0}, {0.625f, 1}},
      {"aspect 0 is square", R(0, 0, 200, 100), 0, ImageFit::Contain, R(50, 0, 150, 100), {0, 0}, {1, 1}},
      {"an infinite aspect is square", R(0, 0, 200, 100), inf, ImageFit::Contain, R(50, 0, 150, 100), {0, 0}, {1, 1}},
      {"width 0 keeps the rect", R(5, 5, 5, 100), 1, ImageFit::Cover, R(5, 5, 5, 100), {0, 0}, {1, 1}},
      {"stretch keeps both", R(0, 0, 200, 100), 1, ImageFit::Stretch, R(0, 0, 200, 100), {0, 0}, {1, 1}},
      {"an unknown fit draws like stretch", R(0, 0, 200, 100), 1, ImageFit(9), R(0, 0, 200, 100), {0, 0}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiImage img;
    img.aspect = c.aspect;
    img.fit = c.fit;
    FittedImage f = fit_image(c.rect, img);
    EXPECT_EQ(f.rect, c.want_rect);
    EXPECT_EQ(f.uv_min, c.want_uv_min);
    EXPECT_EQ(f.uv_max, c.want_uv_max);
  }
}

TEST(UiImage, TheElementReturnsTheAllocatedRectAndDrawsTheFittedOne) {
  UiContext ui;
  ui.begin_frame(0.016f, kScreen);
  UiImage img;
  img.texture = 0x0000000300000002ull;
  img.tint = 0x80FFFFFF;
  EXPECT_EQ(ui.image({200, 100}, img), R(0, 0, 200, 100));
  const DrawList& out = ui.end_frame();
  ASSERT_EQ(out.commands.size(), 1u);
  const DrawCmd& cmd = out.commands[0];
  EXPECT_EQ(cmd.tag, DrawTag::Image);
  EXPECT_EQ(cmd.image.rect, R(50, 0, 150, 100));
  EXPECT_EQ(cmd.image.texture, img.texture);
  EXPECT_EQ(cmd.image.tint, img.tint);
  EXPECT_EQ(cmd.image.rotation, 0);
}

}  // namespace
}  // namespace quarlo::ui
