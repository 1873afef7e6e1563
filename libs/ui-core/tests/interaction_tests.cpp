#include "quarlo/ui_core/ui_context.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui_records.h"

namespace quarlo::ui {
namespace {

using test::kScreen;
using test::mouse;

Rect R(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }

std::string flags(const Interaction& i) {
  std::string s;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!s.empty()) s += ' ';
    s += name;
  };
  add(i.hovered, "hovered");
  add(i.pressed, "pressed");
  add(i.held, "held");
  add(i.released, "released");
  add(i.clicked, "clicked");
  add(i.dragged, "dragged");
  add(i.focused, "focused");
  return s;
}

struct Element {
  uint64_t id;
  Rect rect;
  std::optional<Rect> clip;  // pushed around the element
  const char* want;
};

struct Frame {
  std::vector<UiPointerEvent> input;
  std::vector<Element> elements;
};

void run(UiContext& ui, const Frame& f) {
  for (const UiPointerEvent& e : f.input) ui.push_pointer(e);
  test::run_frame(ui, [&] {
    for (const Element& el : f.elements) {
      if (el.clip) ui.push_scissor(*el.clip);
      EXPECT_EQ(flags(ui.interact(el.id, el.rect)), el.want) << "element " << el.id;
      if (el.clip) ui.pop_scissor();
    }
  });
}

TEST(UiInteract, PointerSequences) {
  const Rect button = R(0, 0, 100, 28), other = R(200, 200, 300, 300);
  struct Case {
    const char* name;
    std::vector<Frame> frames;
  } cases[] = {
      {"press inside, release outside",
       {{{mouse(PointerPhase::Down, 50, 10)}, {{1, button, {}, "hovered pressed held"}, {2, other, {}, ""}}},
        {{mouse(PointerPhase::Move, 250, 250)}, {{1, button, {}, "held dragged"}, {2, other, {}, ""}}},
        {{mouse(PointerPhase::Up, 250, 250)}, {{1, button, {}, "released"}, {2, other, {}, "hovered"}}},
        {{}, {{1, button, {}, ""}, {2, other, {}, "hovered"}}}}},
      {"press and release in one frame",
       {{{mouse(PointerPhase::Down, 50, 10), mouse(PointerPhase::Up, 52, 10)}, {{1, button, {}, "hovered pressed released clicked"}}}}},
      {"held in place is not dragged",
       {{{mouse(PointerPhase::Down, 50, 10)}, {{1, button, {}, "hovered pressed held"}}},
        {{}, {{1, button, {}, "hovered held"}}},
        {{mouse(PointerPhase::Up, 50, 10)}, {{1, button, {}, "hovered released clicked"}}}}},
      {"the clipped-away part does not hover",
       {{{mouse(PointerPhase::Move, 75, 10)}, {{1, button, R(0, 0, 50, 28), ""}}},
        {{mouse(PointerPhase::Move, 25, 10)}, {{1, button, R(0, 0, 50, 28), "hovered"}}}}},
      {"nothing under an inverted clip hovers",
       {{{mouse(PointerPhase::Move, 50, 10)}, {{1, button, R(500, 500, 600, 600), ""}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i + 1));
      run(ui, c.frames[i]);
    }
  }
}

TEST(UiInteract, HotIsTheLastHoveredAndDragIsFromThePress) {
  UiContext ui;
  const Rect both = R(0, 0, 100, 100);
  ui.push_pointer(mouse(PointerPhase::Move, 10, 10));
  test::run_frame(ui, [&] {
    ui.interact(1, both);
    ui.interact(2, both);
    EXPECT_EQ(ui.hot, 2u);
  });
  ui.push_pointer(mouse(PointerPhase::Down, 10, 10));
  test::run_frame(ui, [&] {
    ui.interact(1, both);
    EXPECT_FALSE(ui.interact(2, both).hovered);  // 1 holds the pointer now
    EXPECT_EQ(ui.hot, 1u);
  });
  ui.push_pointer(mouse(PointerPhase::Move, 14, 7));
  test::run_frame(ui, [&] {
    EXPECT_EQ(ui.interact(1, both).drag, (Vec2{4, -3}));
    EXPECT_EQ(ui.interact(2, both).drag, (Vec2{0, 0}));
  });
}

// Last frame opened A over (0,0)-(200,200) and then B over (100,100)-(300,300).
TEST(UiOverlay, LastFramesOverlaysBlockWhatLiesBeneathThem) {
  const Rect a = R(0, 0, 200, 200), b = R(100, 100, 300, 300), all = R(0, 0, 400, 400);
  struct Case {
    const char* name;
    Vec2 pointer;
    const char* base;  // an element of the base layer over everything
    const char* in_a;  // an element inside A
    const char* in_b;  // an element inside B
  } cases[] = {
      {"where both overlap", {150, 150}, "", "", "hovered"},
      {"over A only", {50, 50}, "", "hovered", "hovered"},
      {"outside both", {350, 350}, "hovered", "hovered", "hovered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    auto frame = [&](bool check) {
      test::run_frame(ui, [&] {
        Interaction base = ui.interact(1, all);
        ui.overlay_begin(a);
        Interaction in_a = ui.interact(2, all);
        ui.overlay_end();
        ui.overlay_begin(b);
        Interaction in_b = ui.interact(3, all);
        ui.overlay_end();
        if (check) {
          EXPECT_EQ(flags(base), c.base);
          EXPECT_EQ(flags(in_a), c.in_a);
          EXPECT_EQ(flags(in_b), c.in_b);
        } else {
          EXPECT_TRUE(base.hovered);  // the first frame of an overlay blocks nothing yet
        }
      });
    };
    ui.push_pointer(mouse(PointerPhase::Move, c.pointer.x, c.pointer.y));
    frame(false);
    frame(true);
  }
}

// A list opened from inside a clipped region (a dropdown in a scroll) is drawn whole, so it takes the
// pointer over the whole of it; outside the overlay, the region's clip holds again.
TEST(UiOverlay, WhatAnOverlayHoldsIsClippedByNothingItWasOpenedIn) {
  UiContext ui;
  ui.push_pointer(mouse(PointerPhase::Move, 50, 150));  // below the clip, on the list
  test::run_frame(ui, [&] {
    ui.push_scissor(R(0, 0, 100, 100));
    EXPECT_EQ(flags(ui.interact(1, R(0, 120, 100, 180))), "") << "clipped away";
    ui.overlay_begin(R(0, 40, 100, 200));
    EXPECT_EQ(flags(ui.interact(2, R(0, 120, 100, 180))), "hovered");
    ui.push_scissor(R(0, 40, 100, 130));
    EXPECT_EQ(flags(ui.interact(3, R(0, 120, 100, 180))), "") << "the overlay's own clip still clips";
    ui.pop_scissor();
    ui.overlay_end();
    EXPECT_EQ(flags(ui.interact(4, R(0, 120, 100, 180))), "") << "the region's clip again";
    ui.pop_scissor();
  });
}

// An overlay opened from another overlay's content is drawn above all of that content, even what the
// outer one draws after it; one opened from it lies above it in turn. Text keeps its place in the buffer.
TEST(UiOverlay, AnOverlayOpenedInsideAnotherIsDrawnAboveAllOfIt) {
  UiContext ui;
  const DrawList& list = test::run_frame(ui, [&] {
    ui.draw_text({0, 0}, "base", 0xFFFFFFFF, 0, 16);
    ui.overlay_begin(R(0, 0, 400, 400));
    ui.draw_text({0, 0}, "modal", 0xFFFFFFFF, 0, 16);
    ui.overlay_begin(R(0, 100, 100, 300));
    ui.draw_text({0, 0}, "list", 0xFFFFFFFF, 0, 16);
    ui.overlay_begin(R(100, 100, 200, 200));
    ui.draw_text({0, 0}, "submenu", 0xFFFFFFFF, 0, 16);
    ui.overlay_end();
    ui.draw_text({0, 0}, "list end", 0xFFFFFFFF, 0, 16);
    ui.overlay_end();
    ui.draw_text({0, 0}, "modal buttons", 0xFFFFFFFF, 0, 16);
    ui.overlay_end();
    ui.draw_text({0, 0}, "after", 0xFFFFFFFF, 0, 16);
  });
  std::string order;
  for (const DrawCmd& c : list.commands) order += std::string(list.text_of(c)) + "|";
  EXPECT_EQ(order, "base|after|modal|modal buttons|list|list end|submenu|");
}

TEST(UiFocus, APressOnNoElementClearsTheFocus) {
  struct Case {
    const char* name;
    Vec2 press;
    uint64_t want;
  } cases[] = {
      {"a press on empty space", {500, 500}, 0},
      {"a press on a button that takes no focus", {10, 10}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    ui.set_focus(9);
    ui.push_pointer(mouse(PointerPhase::Down, c.press.x, c.press.y));
    test::run_frame(ui, [&] { ui.interact(1, R(0, 0, 100, 28)); });
    EXPECT_EQ(ui.focus, c.want);
  }
}

TEST(UiLastItem, OnlyWithinTheFrameThatRecordedIt) {
  UiContext ui;
  EXPECT_EQ(ui.last_item(), std::nullopt);  // frame 0
  ui.begin_frame(0.016f, kScreen);
  EXPECT_EQ(ui.last_item(), std::nullopt);
  ui.set_last_rect(R(1, 2, 3, 4));
  EXPECT_EQ(ui.last_item(), R(1, 2, 3, 4));
  ui.end_frame();
  ui.begin_frame(0.016f, kScreen);
  EXPECT_EQ(ui.last_item(), std::nullopt);
  ui.end_frame();
}

// An active id whose element is no longer called: once the pointer is up, it is let go, so the
// rest of the UI answers again.
TEST(UiInteract, AnActiveIdNoLongerCalledIsReleasedOnceThePointerIsUp) {
  const Rect first = R(0, 0, 100, 28), second = R(0, 100, 100, 128);
  struct Case {
    const char* name;
    bool press_by_interact;  // else the id is taken by writing `active`, as a tab's close button does
  } cases[] = {
      {"a button removed by its own press", true},
      {"an id taken by writing active", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    ui.push_pointer(mouse(PointerPhase::Down, 50, 10));
    test::run_frame(ui, [&] {
      if (c.press_by_interact) {
        EXPECT_TRUE(ui.interact(1, first).pressed);
      } else {
        ui.active = 1;
      }
    });
    test::empty_frame(ui);  // the screen changed; the pointer is still down
    EXPECT_EQ(ui.active, 1u);
    ui.push_pointer(mouse(PointerPhase::Up, 50, 10));
    test::empty_frame(ui);
    EXPECT_EQ(ui.active, 0u);
    run(ui, {{mouse(PointerPhase::Down, 50, 110)}, {{2, second, {}, "hovered pressed held"}}});
    run(ui, {{mouse(PointerPhase::Up, 50, 110)}, {{2, second, {}, "hovered released clicked"}}});
  }
}

TEST(UiInteract, ACancelLetsGoOfTheActiveIdAtTheNextFrame) {
  UiContext ui;
  run(ui, {{mouse(PointerPhase::Down, 50, 10)}, {{1, R(0, 0, 100, 28), {}, "hovered pressed held"}}});
  ui.push_pointer(mouse(PointerPhase::Cancel, 50, 10));
  ui.begin_frame(0.016f, kScreen);
  EXPECT_EQ(ui.active, 0u);
  EXPECT_EQ(flags(ui.interact(1, R(0, 0, 100, 28))), "hovered");
  ui.end_frame();
}

}  // namespace
}  // namespace quarlo::ui
