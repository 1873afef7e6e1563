#include "quarlo/ui_core/ui_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ui_records.h"

namespace quarlo::ui {
namespace {

using test::key;
using test::kScreen;
using test::mouse;
using test::touch;

TEST(UiIds, LabelsHashFromTheInnermostScope) {
  struct Case {
    const char* name;
    uint64_t scope;  // 0: no scope pushed
    std::string label;
    uint64_t want;
  } cases[] = {
      {"empty label in no scope is the offset basis", 0, "", 0xCBF29CE484222325ull},
      {"one byte", 0, "a", 0xAF63DC4C8601EC8Cull},
      {"a hash of 0 becomes 1", 0x61, "a", 1},
      {"eight zero bytes", 0, std::string(8, '\0'), UiContext().make_id_u64(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    if (c.scope) ui.push_id(c.scope);
    EXPECT_EQ(ui.make_id(c.label), c.want);
  }
}

TEST(UiIds, ScopesChainAndNumbersHashTheirBytesLowestFirst) {
  UiContext ui;
  const uint64_t outside = ui.make_id("ok");
  ui.push_id(ui.make_id("panel"));
  const uint64_t in_panel = ui.make_id("ok");
  ui.push_id(ui.make_id("row"));
  const uint64_t in_row = ui.make_id("ok");
  ui.pop_id();
  EXPECT_EQ(ui.make_id("ok"), in_panel);
  ui.pop_id();
  EXPECT_EQ(ui.make_id("ok"), outside);
  EXPECT_NE(in_panel, outside);
  EXPECT_NE(in_row, in_panel);

  EXPECT_NE(ui.make_id_u64(0), ui.make_id(""));
  EXPECT_EQ(ui.make_id_u64(0x0102), ui.make_id(std::string("\x02\x01\0\0\0\0\0\0", 8)));
}

struct PointerWant {
  Vec2 pos;
  bool down, pressed, released, cancelled;
  uint64_t touch_id;
};

TEST(UiPointer, RecordsAreTakenByOwnership) {
  struct Case {
    const char* name;
    std::vector<UiPointerEvent> before;  // taken by an earlier frame
    std::vector<UiPointerEvent> frame;
    PointerWant want;
  } cases[] = {
      {"a touch takes the pointer while the mouse is held",
       {mouse(PointerPhase::Down, 10, 10)},
       {touch(7, PointerPhase::Down, 50, 50), mouse(PointerPhase::Move, 20, 20)},
       {{50, 50}, true, true, false, false, 7}},
      {"mouse records count again once the touch is up",
       {mouse(PointerPhase::Down, 10, 10), touch(7, PointerPhase::Down, 50, 50)},
       {mouse(PointerPhase::Move, 20, 20), touch(7, PointerPhase::Up, 60, 60), mouse(PointerPhase::Move, 30, 30)},
       {{30, 30}, false, false, true, false, 0}},
      {"a second touch is ignored entirely",
       {touch(7, PointerPhase::Down, 50, 50)},
       {touch(8, PointerPhase::Down, 90, 90), touch(8, PointerPhase::Move, 95, 95), touch(8, PointerPhase::Up, 95, 95)},
       {{50, 50}, true, false, false, false, 7}},
      {"a touch move with no owner moves nothing", {}, {touch(7, PointerPhase::Move, 40, 40)}, {{0, 0}, false, false, false, false, 0}},
      {"an up of button 2 changes nothing",
       {mouse(PointerPhase::Down, 10, 10)},
       {mouse(PointerPhase::Up, 20, 20, 2)},
       {{10, 10}, true, false, false, false, 0}},
      {"a cancel releases the touch",
       {touch(7, PointerPhase::Down, 50, 50)},
       {touch(7, PointerPhase::Cancel, 50, 50)},
       {{50, 50}, false, false, false, true, 0}},
      {"a press and a release in one frame both show",
       {},
       {mouse(PointerPhase::Down, 5, 5), mouse(PointerPhase::Up, 6, 6)},
       {{6, 6}, false, true, true, false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    for (const UiPointerEvent& e : c.before) ui.push_pointer(e);
    test::empty_frame(ui);
    for (const UiPointerEvent& e : c.frame) ui.push_pointer(e);
    ui.begin_frame(0.016f, kScreen);
    const PointerState& p = ui.pointer;
    EXPECT_EQ(p.pos, c.want.pos);
    EXPECT_EQ(p.down, c.want.down);
    EXPECT_EQ(p.pressed, c.want.pressed);
    EXPECT_EQ(p.released, c.want.released);
    EXPECT_EQ(p.cancelled, c.want.cancelled);
    EXPECT_EQ(p.touch_id, c.want.touch_id);
    EXPECT_TRUE(ui.pending_pointer.empty());
    ui.end_frame();
  }
}

TEST(UiPointer, WheelSumsPerFrameAndThePreviousPositionTrailsByAFrame) {
  UiContext ui;
  ui.push_pointer(mouse(PointerPhase::Move, 10, 10));
  test::empty_frame(ui);
  UiPointerEvent w1 = mouse(PointerPhase::Wheel, 12, 10), w2 = mouse(PointerPhase::Wheel, 14, 10);
  w1.wheel = {0, 1};
  w2.wheel = {0.5f, 2};
  ui.push_pointer(w1);
  ui.push_pointer(w2);
  ui.begin_frame(0.016f, kScreen);
  EXPECT_EQ(ui.pointer.wheel, (Vec2{0.5f, 3}));
  EXPECT_EQ(ui.pointer.prev_pos, (Vec2{10, 10}));
  EXPECT_EQ(ui.pointer.pos, (Vec2{14, 10}));
  ui.end_frame();
  ui.begin_frame(0.016f, kScreen);
  EXPECT_EQ(ui.pointer.wheel, (Vec2{0, 0}));
  EXPECT_EQ(ui.pointer.prev_pos, ui.pointer.pos);  // not moved
  ui.end_frame();
}

TEST(UiFocus, TabMovesThroughLastFramesStops) {
  constexpr uint64_t A = 11, B = 12, C = 13;
  struct Case {
    const char* name;
    std::vector<uint64_t> stops;  // registered in the frame before
    uint64_t focus;
    uint8_t mods;
    uint64_t want;
  } cases[] = {
      {"Tab with no focus takes the first", {A, B, C}, 0, 0, A},
      {"Shift+Tab with no focus takes the last", {A, B, C}, 0, kModShift, C},
      {"Tab moves forwards", {A, B, C}, A, 0, B},
      {"Tab on the last wraps to the first", {A, B, C}, C, 0, A},
      {"Shift+Tab on the first wraps to the last", {A, B, C}, A, kModShift, C},
      {"a stale focus id: Tab takes the first", {A, B, C}, 99, 0, A},
      {"a stale focus id: Shift+Tab takes the last", {A, B, C}, 99, kModShift, C},
      {"no stops last frame changes nothing", {}, 99, 0, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    test::run_frame(ui, [&] {
      for (uint64_t id : c.stops) ui.add_focus_stop(id);
    });
    ui.focus = c.focus;
    ui.push_key(key(0x2B, c.mods));
    ui.begin_frame(0.016f, kScreen);
    EXPECT_EQ(ui.focus, c.want);
    ui.add_focus_stop(77);  // reachable only from the next frame on
    ui.end_frame();
  }
}

TEST(UiFocus, StepOfZeroAndRefocusingTheSameIdDoNothing) {
  UiContext ui;
  test::run_frame(ui, [&] {
    ui.add_focus_stop(5);
    ui.add_focus_stop(6);
  });
  ui.set_focus(6);
  ui.repaint = false;
  ui.focus_step(0);
  EXPECT_EQ(ui.focus, 6u);
  ui.set_focus(6);
  EXPECT_FALSE(ui.repaint);
  ui.focus_step(-1);
  EXPECT_EQ(ui.focus, 5u);
  EXPECT_TRUE(ui.repaint);
}

TEST(UiRepaint, TheSoonestRequestWinsAndBeginFrameForgetsThem) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::vector<float> requests;
    std::optional<float> want;
  } cases[] = {
      {"nothing asked", {}, std::nullopt},
      {"0.5 then 0.2 then 0.3", {0.5f, 0.2f, 0.3f}, 0.2f},
      {"NaN is now", {0.5f, nan}, 0.0f},
      {"0 is now", {0.0f}, 0.0f},
      {"a negative delay is now", {-1.0f}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    ui.begin_frame(0.016f, kScreen);
    for (float s : c.requests) ui.request_repaint_in(s);
    EXPECT_EQ(ui.next_wake(), c.want);
    ui.end_frame();
    ui.begin_frame(0.016f, kScreen);
    EXPECT_EQ(ui.next_wake(), std::nullopt);
    ui.end_frame();
  }
}

TEST(UiWidgetState, UnaskedStatesExpireEvery240thFrame) {
  struct Case {
    const char* name;
    std::vector<uint64_t> asked_in;  // frame numbers
    uint64_t frames;                 // frames run
    bool kept;
  } cases[] = {
      {"asked in frame 1 survives the expiry of frame 240", {1}, 240, true},
      {"asked in frame 1 is gone at frame 480", {1}, 480, false},
      {"nothing expires between the expiry frames", {1}, 479, true},
      {"asked again in frame 300 survives frame 480", {1, 300}, 480, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    for (uint64_t f = 1; f <= c.frames; ++f) {
      test::run_frame(ui, [&] {
        for (uint64_t a : c.asked_in) {
          if (a == f) ui.widget_state(42).values[1] = 3.5f;
        }
      });
    }
    EXPECT_EQ(ui.widget_states.count(42) == 1, c.kept);
  }
}

TEST(UiText, EstimateCountsUnicodeScalars) {
  struct Case {
    const char* name;
    std::string text;
    float size;
    Vec2 want;
  } cases[] = {
      {"five scalars, one of two bytes", "h\xC3\xA9llo", 16, {40, 16}},
      {"empty", "", 16, {0, 16}},
      {"an ill-formed byte counts as one", "a\xFF" "b", 10, {15, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(estimate_text_size(c.text, c.size), c.want);
  }
}

struct RecordingMeasure : TextMeasure {
  std::vector<std::string>* seen;
  explicit RecordingMeasure(std::vector<std::string>* s) : seen(s) {}
  Vec2 measure(uint32_t font, std::string_view text, float size) override {
    seen->push_back(std::to_string(font) + ":" + std::string(text) + "@" + std::to_string(int(size)));
    return {1, 2};
  }
};

TEST(UiText, MeasureUsesTheStyleFontAndSizeForNoSize) {
  UiContext ui;
  EXPECT_EQ(ui.measure_text("abcd", 0), (Vec2{32, 16}));  // the estimate at the style's size
  std::vector<std::string> seen;
  ui.set_text_measure(std::make_unique<RecordingMeasure>(&seen));
  ui.style.text_font = 1;
  ui.style.text_size = 20;
  EXPECT_EQ(ui.measure_text("x", std::nanf("")), (Vec2{1, 2}));
  ui.measure_text("y", 12);
  EXPECT_EQ(seen, (std::vector<std::string>{"1:x@20", "1:y@12"}));
  ui.set_text_measure(nullptr);
  EXPECT_EQ(ui.measure_text("ab", 10), (Vec2{10, 10}));
}

TEST(UiInput, KeysAndTextKeepTheirArrivalOrderAndMoveOutWhole) {
  UiContext ui;
  ui.push_text("a\xC3\xA9");
  ui.push_key(key(0x2A));
  ui.push_text("b");
  UiKeyEvent repeat = key(0x50);
  repeat.repeat = true;
  ui.push_key(repeat);
  ui.begin_frame(0.016f, kScreen);
  EXPECT_EQ(ui.chars, (std::vector<uint32_t>{'a', 0xE9, 'b'}));
  EXPECT_EQ(ui.char_keys, (std::vector<uint32_t>{0, 0, 1}));
  EXPECT_TRUE(ui.key_pressed(0x2A, false));
  EXPECT_FALSE(ui.key_pressed(0x50, false));
  EXPECT_TRUE(ui.key_pressed(0x50, true));
  EXPECT_TRUE(ui.pending_keys.empty() && ui.pending_chars.empty());

  UiFrameInput saved = ui.take_frame_input();
  EXPECT_TRUE(ui.keys.empty() && ui.chars.empty());
  EXPECT_FALSE(ui.key_pressed(0x2A, true));
  ui.pointer.pos = {-1e6f, -1e6f};
  ui.restore_frame_input(std::move(saved));
  EXPECT_EQ(ui.keys.size(), 2u);
  EXPECT_EQ(ui.chars.size(), 3u);
  EXPECT_EQ(ui.pointer.pos, (Vec2{0, 0}));
  ui.end_frame();

  ui.begin_frame(0.016f, kScreen);
  EXPECT_TRUE(ui.keys.empty() && ui.chars.empty());
  ui.end_frame();
}

TEST(UiDrawList, OverlayCommandsFollowTheBaseWithTheirTextMoved) {
  UiContext ui;
  const DrawList& out = test::run_frame(ui, [&] {
    ui.draw_text({0, 0}, "ab", 0xFFFFFFFF, 0, 16);
    ui.overlay_begin({{0, 0}, {100, 100}});
    ui.fill_rect({{0, 0}, {10, 10}}, 0xFF0000FF, 0);
    ui.draw_text({1, 1}, "cde", 0xFFFFFFFF, 0, 16);
    ui.overlay_end();
    ui.draw_text({2, 2}, "fg", 0xFFFFFFFF, 0, 16);
  });
  ASSERT_EQ(out.commands.size(), 4u);
  const DrawTag tags[] = {DrawTag::Text, DrawTag::Text, DrawTag::Rect, DrawTag::Text};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(out.commands[i].tag, tags[i]) << i;
  EXPECT_EQ(out.text_of(out.commands[0]), "ab");
  EXPECT_EQ(out.text_of(out.commands[1]), "fg");
  EXPECT_EQ(out.commands[3].text.start, 4u);
  EXPECT_EQ(out.text_of(out.commands[3]), "cde");
  EXPECT_TRUE(ui.overlay_list.commands.empty() && ui.overlay_list.text.empty());
  EXPECT_EQ(ui.next_wake(), 0.0f);  // while overlays are drawn the UI keeps asking for frames
}

TEST(UiDrawList, InsertionAtAnIndexIsClampedToTheList) {
  UiContext ui;
  ui.begin_frame(0.016f, kScreen);
  ui.fill_rect({{0, 0}, {1, 1}}, 1, 0);
  ui.fill_rect({{0, 0}, {1, 1}}, 2, 0);
  ui.insert_command(false, 1, shadow_command({{0, 0}, {1, 1}}, 3, {}, {}, 4));
  ui.insert_command(false, 99, line_command({0, 0}, {1, 1}, 1, 5));
  ui.overlay_begin({{0, 0}, {1, 1}});
  ui.insert_command(true, 0, line_command({0, 0}, {1, 1}, 1, 6));
  EXPECT_EQ(ui.draw_list_len(false), 4u);
  EXPECT_EQ(ui.draw_list_len(true), 1u);
  ui.overlay_end();
  const DrawList& out = ui.end_frame();
  const DrawTag tags[] = {DrawTag::Rect, DrawTag::Shadow, DrawTag::Rect, DrawTag::Line, DrawTag::Line};
  ASSERT_EQ(out.commands.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(out.commands[i].tag, tags[i]) << i;
  EXPECT_EQ(out.commands[3].line.color, 5u);
  EXPECT_EQ(out.commands[4].line.color, 6u);
}

}  // namespace
}  // namespace quarlo::ui
