// ui_text_box_tests.cpp: quarlo.ui.input typed into through synthetic text and key messages: writes,
// the byte limit on whole characters, the cut of a long bound string, submitting, the disabled box,
// the placeholder, the counter and the focus glow.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ns/ui/ui_state.h"
#include "script_state.h"
#include "ui_driver.h"
#include "ui_probe.h"

namespace quarlo::script {
namespace {

using testing::kKeyEnter;
using testing::kKeyTab;
using testing::UiDriver;

// One text box over t.s with `props`, then its results counted as "enter" and "changed".
std::unique_ptr<UiDriver> box_game(const std::string& props, const std::string& start = "nil") {
  // quarlo.ui.changed() takes no argument and is asked right after the input call, so the order of
  // these two statements has to stay.
  auto d = std::make_unique<UiDriver>(
      "hit('enter', quarlo.ui.input(t, 's', " + props + "))\nhit('changed', quarlo.ui.changed())",
      "t = {s = " + start + "}");
  d->g.frame();
  d->g.frame();
  return d;
}

// The result keeps eval's "ok: " prefix, so an unset field reads "ok: nil" and differs from an
// empty string.
std::string field(UiDriver& d) { return d.eval("return t.s"); }

TEST(UiTextBox, TypedLettersAreWrittenOncePerFrameAndCounted) {
  auto d_game = box_game("{max_len = 8}");
  UiDriver& d = *d_game;
  EXPECT_NE(d.texts("|").find("0 / 8"), std::string::npos);
  d.click(d.find("input", "s").rect);
  EXPECT_EQ(d.focus(), d.find("input", "s").hit_id);
  // Taking the focus is not an edit and must not count as a change.
  EXPECT_EQ(d.hits("changed"), 0);
  for (const char* letter : {"a", "b", "c"}) d.type(letter);
  EXPECT_EQ(field(d), "ok: abc");
  EXPECT_EQ(d.hits("changed"), 3);  // one write in each frame with a change
  EXPECT_NE(d.texts("|").find("3 / 8"), std::string::npos);
  // A frame without typing adds nothing, since the change is reported for the frame it happens in
  // and does not stay set.
  d.g.frame();
  EXPECT_EQ(d.hits("changed"), 3);
  EXPECT_EQ(d.find("input", "s").value, NodeValue(std::string("abc")));
}

TEST(UiTextBox, TheByteLimitKeepsWholeCharacters) {
  auto d_game = box_game("{max_len = 4}");
  UiDriver& d = *d_game;
  d.click(d.find("input", "s").rect);
  // Two of these characters fill the 4 bytes. The third would need bytes 5 and 6 and is refused
  // whole, which is why only two changes are counted.
  for (int i = 0; i < 3; ++i) d.type("\xC3\xA9");  // é, two bytes
  EXPECT_EQ(field(d), "ok: \xC3\xA9\xC3\xA9");
  EXPECT_EQ(d.hits("changed"), 2);
  // The left number counts characters and the right one is the limit in bytes, so this full box
  // reads 2 / 4.
  EXPECT_NE(d.texts("|").find("2 / 4"), std::string::npos);
}

TEST(UiTextBox, ALongBoundStringIsShownCutAndWrittenOnlyOnceEdited) {
  auto d_game = box_game("{max_len = 8}", "'abcdefghij'");
  UiDriver& d = *d_game;
  // The box shows the first 8 of the 10 letters, as many as max_len allows.
  EXPECT_EQ(d.find("input", "s").value, NodeValue(std::string("abcdefgh")));
  EXPECT_EQ(field(d), "ok: abcdefghij");  // showing it wrote nothing
  EXPECT_EQ(d.hits("changed"), 0);
  d.click(d.find("input", "s").rect);
  d.type("z");  // the box is full: refused, still no write
  EXPECT_EQ(field(d), "ok: abcdefghij");
  d.key(77);  // End
  d.key(42);  // Backspace
  // End puts the caret after the shown "h" and Backspace removes it. The edit writes the shown
  // text back, so "ij", which was cut from view, is gone from the field too.
  EXPECT_EQ(field(d), "ok: abcdefg");
  EXPECT_EQ(d.hits("changed"), 1);

  // A multi-byte character is never split by the cut.
  auto e_game = box_game("{max_len = 3}", "'a\xC3\xA9\xC3\xA9'");
  UiDriver& e = *e_game;
  EXPECT_EQ(e.find("input", "s").value, NodeValue(std::string("a\xC3\xA9")));
}

TEST(UiTextBox, EnterSubmitsAFocusedBoxOnceAndGamepadConfirmNever) {
  auto d_game = box_game("{}", "'name'");
  UiDriver& d = *d_game;
  d.key(kKeyEnter);
  EXPECT_EQ(d.hits("enter"), 0);  // not focused
  // Tab gives the focus without a click, and the same Enter key that did nothing before now
  // submits.
  d.key(kKeyTab);
  EXPECT_EQ(d.focus(), d.find("input", "s").hit_id);
  // Confirm selects a focused tab in the tabs tests, but on a text box it must not count as
  // submitting.
  d.pad(testing::kPadConfirm);
  EXPECT_EQ(d.hits("enter"), 0);
  d.key(kKeyEnter);
  EXPECT_EQ(d.hits("enter"), 1);
  // One more frame shows that a single key press is not reported as Enter again.
  d.g.frame();
  EXPECT_EQ(d.hits("enter"), 1);
  EXPECT_EQ(field(d), "ok: name");
}

TEST(UiTextBox, ADisabledBoxIsNoStopTakesNoTextAndStillDrawsItsFrame) {
  auto d_game = box_game("{disabled = true, placeholder = 'Your name', max_len = 10}");
  UiDriver& d = *d_game;
  // The rect is kept because the click below aims at the disabled box itself, which must ignore
  // it.
  UiNode box = d.find("input", "s");
  EXPECT_TRUE(box.disabled);
  d.key(kKeyTab);
  // A focus of 0 means that no element has it.
  EXPECT_EQ(d.focus(), 0u);
  d.click(box.rect);
  d.type("x");
  d.key(kKeyEnter);
  // Still nil: neither the typed letter nor the box itself has written anything, not even an empty
  // string.
  EXPECT_EQ(field(d), "ok: nil");
  EXPECT_EQ(d.hits("enter"), 0);
  ui::Theme t = d.theme();
  std::vector<ui::RectCmd> rects = d.rects();
  // The fill is recognised by its colour, base_200 faded to 0.6, together with the 44 px height of
  // the box.
  auto faded = std::find_if(rects.begin(), rects.end(), [&](const ui::RectCmd& r) {
    return r.color == ui::color_fade(t.base_200, 0.6f) && r.rect.height() == 44;
  });
  EXPECT_NE(faded, rects.end());
  // The outline is a separate rect with no fill (colour 0), and its border colour is the unfaded
  // border_strong.
  auto outline = std::find_if(rects.begin(), rects.end(),
                              [&](const ui::RectCmd& r) { return r.border_color == t.border_strong && r.color == 0; });
  EXPECT_NE(outline, rects.end());
  // The whole text list is compared, so a drawn "x" would fail here as well.
  EXPECT_EQ(d.texts("|"), "Your name|0 / 10");
}

TEST(UiTextBox, ThePlaceholderShowsOnlyWhileEmptyAndUnfocusedAndTheGlowOnlyWhileFocused) {
  auto d_game = box_game("{placeholder = 'Search', label = 'Find'}");
  UiDriver& d = *d_game;
  // Text is drawn in the order label, placeholder, counter. With no max_len given the limit is 64.
  EXPECT_EQ(d.texts("|"), "Find|Search|0 / 64");
  ui::Theme t = d.theme();
  // The shadows are fetched on each call, so the count belongs to the latest frame, while the glow
  // colour comes from the theme read once above.
  auto glows = [&] {
    std::vector<ui::ShadowCmd> s = d.shadows();
    return std::count_if(s.begin(), s.end(), [&](const ui::ShadowCmd& c) { return c.color == t.focus_glow; });
  };
  EXPECT_EQ(glows(), 0);
  // With a label prop the node is found under that label and not under the field name "s".
  UiNode box = d.find("input", "Find");
  EXPECT_EQ(box.label, "Find");
  d.click(box.rect);
  // The box is still empty here, so it is the focus alone that hides the placeholder.
  EXPECT_EQ(d.texts("|"), "Find|0 / 64");
  EXPECT_EQ(glows(), 1);
  d.type("ab");
  EXPECT_EQ(d.texts("|"), "Find|ab|2 / 64");
  d.key(41);  // Escape drops the focus: the text stays, the placeholder does not come back
  d.g.frame();
  EXPECT_EQ(glows(), 0);
  EXPECT_EQ(d.texts("|"), "Find|ab|2 / 64");
}

TEST(UiTextBox, FocusAsksForTextInputUntilItMovesOn) {
  auto d_game = box_game("{}");
  UiDriver& d = *d_game;
  // The watch starts before the click so that the first message is caught.
  d.g.watch("ui.text_input_wanted");
  d.click(d.find("input", "s").rect);
  d.g.frame();
  d.key(41);
  d.g.frame();
  // Dispatching comes before reading the payloads, so that messages still queued are delivered to
  // the watch.
  d.g.dispatch();
  std::vector<std::vector<uint8_t>> sent = d.g.payloads("ui.text_input_wanted");
  // Two messages over all these frames show that one is sent when the focus changes, not once per
  // frame. ASSERT guards the two index reads below.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::vector<uint8_t>{1});
  EXPECT_EQ(sent[1], std::vector<uint8_t>{0});
}

TEST(UiTextBox, ArgumentAndPropsFaults) {
  // 0 and 1025 lie just outside the range 1..1024, and 8.5 is refused rather than rounded. When
  // max_len and disabled are both wrong, only max_len is expected in the message.
  const testing::UiErrorCase cases[] = {
      {"quarlo.ui.input(t, 's', {max_len = 0})",
       "quarlo.ui.input: argument 3 (props) field max_len expected a whole number 1..1024, got 0"},
      {"quarlo.ui.input(t, 's', {max_len = 1025})", "field max_len expected a whole number 1..1024, got 1025"},
      {"quarlo.ui.input(t, 's', {max_len = 8.5})", "field max_len expected a whole number 1..1024, got 8.5"},
      {"quarlo.ui.input(t, 's', {max_len = 0/0})", "got NaN"},
      {"quarlo.ui.input(t, 'n')", "quarlo.ui.input: argument 2 (field) \"n\" is not a string field of argument 1"},
      {"quarlo.ui.input(t, 's', {max_len = 0, disabled = 1})", "max_len"},  // the first fault in reading order
      {"quarlo.ui.input(t, 's', {maxlen = 3})", "unknown field \"maxlen\""},
      {"quarlo.ui.input(5, 's')", "quarlo.ui.input: argument 1 (t)"},
  };
  // s is a string, so its rows get as far as the props, while n holds a number and fails on the
  // field.
  UiDriver d("", "t = {s = 'x', n = 3}");
  testing::expect_ui_errors(d.g, cases);
  // Both ends of the range are themselves accepted.
  for (const char* bound : {"1", "1024"}) {
    EXPECT_EQ(testing::ui_try(d.g, std::string("quarlo.ui.input(t, 's', {max_len = ") + bound + "})"), "ok") << bound;
  }
}

}  // namespace
}  // namespace quarlo::script
