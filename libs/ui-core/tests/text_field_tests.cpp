#include "quarlo/ui_core/text_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quarlo/ui_core/ui_context.h"
#include "ui_records.h"

namespace quarlo::ui {
namespace {

using test::kScreen;
using test::mouse;

// With the estimate (8 units a character at size 16), the field in the root layout spans
// (0, 0)-(800, 28) and its text starts at (8, 6).
constexpr float kOriginX = 8;

// One input record of a frame: a key, or typed text when `text` is set.
struct In {
  UiKeyEvent key;
  const char* text = nullptr;
};

In k(uint16_t code, uint8_t mods = 0) { return {test::key(code, mods)}; }
In ch(uint32_t c) { return {test::key(0x10, 0, c)}; }  // a key that produced the character c
In typed(const char* text) { return {{}, text}; }

constexpr uint8_t kShift = kModShift, kCtrl = kModControl, kSuper = kModSuper;

// A field "f" over a buffer of `capacity` bytes.
struct Field {
  UiContext ui;
  std::vector<uint8_t> buffer;
  uint64_t len = 0;

  Field(size_t capacity, const std::string& text, uint64_t caret, uint64_t anchor) : buffer(capacity) {
    std::copy(text.begin(), text.end(), buffer.begin());
    len = text.size();
    WidgetState& s = ui.widget_state(id());
    s.caret = caret;
    s.anchor = anchor;
    ui.set_focus(id());
  }
  uint64_t id() const { return ui.make_id("f"); }
  std::string text() const { return std::string(buffer.begin(), buffer.begin() + long(len)); }
  uint64_t caret() { return ui.widget_states[id()].caret; }
  uint64_t anchor() { return ui.widget_states[id()].anchor; }

  TextFieldResult frame(const std::vector<In>& input, const std::vector<UiPointerEvent>& pointer = {}) {
    for (const In& in : input) {
      if (in.text) {
        ui.push_text(in.text);
      } else {
        ui.push_key(in.key);
      }
    }
    for (const UiPointerEvent& e : pointer) ui.push_pointer(e);
    TextFieldResult r;
    test::run_frame(ui, [&] { r = text_field_widget(ui, "f", buffer, len); });
    return r;
  }
};

TEST(UiTextField, EditsWithKeysAndCharacters) {
  const char* euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    const char* name;
    size_t capacity;
    std::string text;
    uint64_t caret, anchor;
    bool text_events;
    std::vector<In> input;
    std::string want;
    uint64_t want_caret, want_anchor;
    bool changed, submitted;
  } cases[] = {
      {"four one-byte characters fill capacity 4", 4, "", 0, 0, false,
       {ch('a'), ch('b'), ch('c'), ch('d')}, "abcd", 4, 4, true, false},
      {"a fifth is dropped and changes nothing", 4, "abcd", 4, 4, false, {ch('e')}, "abcd", 4, 4, false, false},
      {"a two-byte character does not fit after 3 bytes", 4, "abc", 3, 3, false, {ch(0xE9)}, "abc", 3, 3, false, false},
      {"a two-byte character fits after 2 bytes", 4, "ab", 1, 1, false, {ch(0xE9)}, "a\xC3\xA9" "b", 3, 3, true, false},
      {"a selection makes room", 4, "abcd", 1, 3, false, {ch(0xE9)}, "a\xC3\xA9" "d", 3, 3, true, false},
      {"Backspace removes a three-byte character", 8, std::string("a") + euro, 4, 4, false, {k(0x2A)}, "a", 1, 1, true, false},
      {"Left steps over a three-byte character", 8, std::string("a") + euro, 4, 4, false, {k(0x50)},
       std::string("a") + euro, 1, 1, false, false},
      {"Backspace at 0 does nothing", 8, "ab", 0, 0, false, {k(0x2A)}, "ab", 0, 0, false, false},
      {"Delete removes the character after", 8, "abc", 1, 1, false, {k(0x4C)}, "ac", 1, 1, true, false},
      {"Delete at the end does nothing", 8, "abc", 3, 3, false, {k(0x4C)}, "abc", 3, 3, false, false},
      {"Backspace deletes the selection", 8, "hello", 1, 4, false, {k(0x2A)}, "ho", 1, 1, true, false},
      {"Shift+Left twice selects two letters", 8, "hello", 5, 5, false, {k(0x50, kShift), k(0x50, kShift)},
       "hello", 3, 5, false, false},
      {"Left collapses to the selection's start", 8, "hello", 3, 5, false, {k(0x50)}, "hello", 3, 3, false, false},
      {"Right collapses to the selection's end", 8, "hello", 3, 5, false, {k(0x4F)}, "hello", 5, 5, false, false},
      {"Right stops at the end", 8, "hello", 5, 5, false, {k(0x4F)}, "hello", 5, 5, false, false},
      {"Shift+Home selects back to 0", 8, "hello", 3, 3, false, {k(0x4A, kShift)}, "hello", 0, 3, false, false},
      {"End collapses at the end", 8, "hello", 0, 3, false, {k(0x4D)}, "hello", 5, 5, false, false},
      {"Ctrl+A then typing replaces everything", 8, "hello", 2, 2, false, {k(0x04, kCtrl), ch('x')}, "x", 1, 1, true, false},
      {"Super+A selects everything", 8, "hello", 2, 2, false, {k(0x04, kSuper)}, "hello", 5, 0, false, false},
      {"a character with Ctrl held is not typed", 8, "ab", 2, 2, false, {{test::key(0x1B, kCtrl, 'x')}}, "ab", 2, 2, false, false},
      {"Enter submits and inserts nothing", 8, "ab", 2, 2, false, {{test::key(0x28, 0, '\r')}}, "ab", 2, 2, false, true},
      {"keypad Enter submits", 8, "ab", 2, 2, false, {k(0x58)}, "ab", 2, 2, false, true},
      {"Escape inserts nothing and ends the editing", 8, "ab", 2, 2, false, {{test::key(0x29, 0, 0x1B)}, ch('x')},
       "ab", 2, 2, false, false},
      {"Tab inserts nothing", 8, "ab", 2, 2, false, {{test::key(0x2B, 0, '\t')}}, "ab", 2, 2, false, false},
      {"control characters insert nothing", 8, "ab", 2, 2, false, {ch(0x01), ch(0x7F), ch(0xD800)}, "ab", 2, 2, false, false},
      {"released keys count for nothing", 8, "ab", 2, 2, false, {{UiKeyEvent{0x2A, 0, 0, false, false}}}, "ab", 2, 2, false, false},
      {"without text events, typed text is ignored", 8, "", 0, 0, false, {typed("z")}, "", 0, 0, false, false},
      {"with text events, key characters are ignored", 8, "", 0, 0, true, {ch('q'), typed("z")}, "z", 1, 1, true, false},
      {"with text events, input applies in arrival order", 8, "", 0, 0, true, {typed("a"), k(0x2A), typed("b")},
       "b", 1, 1, true, false},
      {"text events do not fit past capacity", 3, "", 0, 0, true, {typed("ab\xC3\xA9")}, "ab", 2, 2, true, false},
      {"Left steps one byte over an ill-formed byte", 8, "a\xFF", 2, 2, false, {k(0x50)}, "a\xFF", 1, 1, false, false},
      {"Backspace removes an ill-formed byte alone", 8, "\xC3\xA9\xA9", 3, 3, false, {k(0x2A)}, "\xC3\xA9", 2, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f(c.capacity, c.text, c.caret, c.anchor);
    f.ui.use_text_events = c.text_events;
    TextFieldResult r = f.frame(c.input);
    EXPECT_EQ(f.text(), c.want);
    EXPECT_EQ(f.caret(), c.want_caret);
    EXPECT_EQ(f.anchor(), c.want_anchor);
    EXPECT_EQ(r.changed, c.changed);
    EXPECT_EQ(r.submitted, c.submitted);
  }
}

TEST(UiTextField, EditsOnlyWhileFocusedAndEscapeLetsGo) {
  Field f(8, "ab", 2, 2);
  f.frame({k(0x29)});
  EXPECT_EQ(f.ui.focus, 0u);
  EXPECT_FALSE(f.frame({ch('x'), k(0x2A)}).changed);
  EXPECT_EQ(f.text(), "ab");
}

TEST(UiTextField, LengthAndCaretAreClampedToTheBuffer) {
  Field f(4, "abcd", 9, 7);
  f.len = 10;
  f.frame({k(0x50)});
  EXPECT_EQ(f.len, 4u);
  EXPECT_EQ(f.caret(), 3u);
  EXPECT_EQ(f.anchor(), 3u);
}

TEST(UiTextField, ThePointerPlacesTheCaretAndDragsASelection) {
  struct Case {
    const char* name;
    float press_x;  // from the text origin
    float drag_x;   // where the pointer moves next frame, still held; NaN: no drag
    uint64_t want_caret, want_anchor;
  } cases[] = {
      {"left of the text origin", -5, NAN, 0, 0},
      {"just short of the middle of the first character", 3.9f, NAN, 0, 0},
      {"past the middle of the first character", 4, NAN, 1, 1},
      {"nearer the second boundary", 13, NAN, 2, 2},
      {"right of the text", 600, NAN, 4, 4},
      {"a drag extends from the press point", 1, 20, 3, 0},
      {"a drag backwards", 30, 9, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f(8, "abcd", 0, 0);
    f.ui.set_focus(0);
    f.frame({}, {mouse(PointerPhase::Down, kOriginX + c.press_x, 10)});
    EXPECT_EQ(f.ui.focus, f.id());  // a press takes the focus
    if (!std::isnan(c.drag_x)) f.frame({}, {mouse(PointerPhase::Move, kOriginX + c.drag_x, 10)});
    EXPECT_EQ(f.caret(), c.want_caret);
    EXPECT_EQ(f.anchor(), c.want_anchor);
  }
}

Rect R(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }

TEST(UiTextField, DrawsRingBoxSelectionTextAndCaretAndReportsTheCaretForTextInput) {
  Field f(8, "ab", 2, 0);
  const UiStyle st = f.ui.style;
  f.ui.push_pointer(mouse(PointerPhase::Move, 700, 10));  // hovered; the field is not active
  f.frame({});
  const DrawList& out = f.ui.base_list;
  ASSERT_EQ(out.commands.size(), 7u);
  const DrawTag tags[] = {DrawTag::Rect, DrawTag::Rect, DrawTag::PushClip, DrawTag::Rect, DrawTag::Text, DrawTag::Rect, DrawTag::PopClip};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(out.commands[i].tag, tags[i]) << i;
  EXPECT_EQ(out.commands[0].rect.rect, R(-2, -2, 802, 30));
  EXPECT_EQ(out.commands[0].rect.color, st.focus_ring_color);
  EXPECT_EQ(out.commands[0].rect.radii[0], st.radius + 2);
  EXPECT_EQ(out.commands[1].rect.color, st.field_hover_color);
  EXPECT_EQ(out.commands[2].clip.rect, R(2, 2, 798, 26));
  EXPECT_EQ(out.commands[3].rect.rect, R(8, 6, 24, 22));
  EXPECT_EQ(out.commands[3].rect.color, st.selection_color);
  EXPECT_EQ(out.text_of(out.commands[4]), "ab");
  EXPECT_EQ(out.commands[4].text.pos, (Vec2{8, 6}));
  const Rect caret = R(24, 6, 25.5f, 22);
  EXPECT_EQ(out.commands[5].rect.rect, caret);
  EXPECT_EQ(out.commands[5].rect.color, st.caret_color);

  TextInputState t = f.ui.text_input_state();
  EXPECT_TRUE(t.active);
  EXPECT_EQ(t.rect, caret);
  f.frame({k(0x29)});
  t = f.ui.text_input_state();
  EXPECT_FALSE(t.active);
  EXPECT_EQ(t.rect, caret);  // the last caret rect stays
  EXPECT_EQ(f.ui.base_list.commands.size(), 4u);  // box, clip, text, clip: no ring, no caret
  EXPECT_EQ(f.ui.base_list.commands[0].rect.color, st.field_hover_color);
}

TEST(UiTextField, IllFormedTextShowsAsNoText) {
  Field f(8, "a\xFF" "b", 3, 3);
  f.frame({});
  const DrawList& out = f.ui.base_list;
  for (const DrawCmd& cmd : out.commands) EXPECT_NE(cmd.tag, DrawTag::Text);
  EXPECT_EQ(f.ui.text_input_state().rect.min.x, kOriginX);  // every prefix measures 0
}

}  // namespace
}  // namespace quarlo::ui
