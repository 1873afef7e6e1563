// ui_inputs_tests.cpp: quarlo.ui toggles, sliders and segmented controls driven with synthetic pointer,
// key and gamepad messages: what each writes into the bound field and when, the settings row, the
// value texts, and the faults in reading order.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

#include "game_dir.h"
#include "ns/ui/inputs.h"
#include "ns/ui/ui_state.h"
#include "script_state.h"
#include "teal_check.h"
#include "ui_driver.h"
#include "ui_probe.h"

namespace quarlo::script {
namespace {

using testing::kKeyEnter;
using testing::kKeyLeft;
using testing::kKeyRight;
using testing::kKeyTab;
using testing::UiDriver;

// `call` every frame, its result counted as "hit" and quarlo.ui.changed() after it as "changed".
std::unique_ptr<UiDriver> control_game(const std::string& call, const std::string& setup) {
  // The order of the two lines matters: quarlo.ui.changed() has to follow the control it is asked
  // about. Both results are counted on every frame, so a result that stayed true would keep
  // raising its count.
  auto d = std::make_unique<UiDriver>("hit('hit', " + call + ")\nhit('changed', quarlo.ui.changed())", setup);
  d->g.frame();
  d->g.frame();
  return d;
}

void expect_faults(const std::string& setup, std::initializer_list<testing::UiErrorCase> cases) {
  // Game.ui starts out empty, since each case brings its own call. The span only points into the
  // initializer list's array, which is gone once the statement calling expect_faults ends, so it
  // must not be kept.
  UiDriver d("", setup);
  testing::expect_ui_errors(d.g, std::span(cases.begin(), cases.size()));
}

// --- toggle ------------------------------------------------------------------------------------------------

TEST(UiToggle, AClickFlipsTheFieldAndReturnsTrueOnlyThatFrame) {
  auto game = control_game("quarlo.ui.toggle(t, 'on')", "t = {on = true}");
  UiDriver& d = *game;
  UiNode toggle = d.find("toggle", "on");
  EXPECT_EQ(toggle.value, NodeValue(true));
  d.click(toggle.rect);
  EXPECT_EQ(d.eval("return t.on"), "ok: false");
  EXPECT_EQ(d.hits("hit"), 1);
  EXPECT_EQ(d.hits("changed"), 1);
  // A frame without input. Had either result stayed true, its count would now be 2.
  d.g.frame();
  EXPECT_EQ(d.hits("hit"), 1);
  EXPECT_EQ(d.hits("changed"), 1);
  EXPECT_EQ(d.find("toggle", "on").value, NodeValue(false));
}

TEST(UiToggle, GamepadConfirmFlipsAFocusedToggleAndEnterFlipsItOnce) {
  auto game = control_game("quarlo.ui.toggle(t, 'on')", "t = {on = false}");
  UiDriver& d = *game;
  // Confirm is not aimed at a position like a click; it acts on the focused control, so Tab has to
  // come first.
  d.key(kKeyTab);
  EXPECT_EQ(d.focus(), d.find("toggle", "on").hit_id);
  d.pad(testing::kPadConfirm);
  EXPECT_EQ(d.eval("return t.on"), "ok: true");
  d.key(kKeyEnter);  // the toolkit's key, and bound to confirm as well: still one flip
  EXPECT_EQ(d.eval("return t.on"), "ok: false");
  // One flip from the gamepad and one from Enter. Had Enter acted through both of its routes, the
  // field would be true again and the count higher.
  EXPECT_EQ(d.hits("hit"), 2);
}

TEST(UiToggle, ADisabledToggleNeverChangesIsSkippedAndDrawsFaded) {
  // A disabled toggle returns false, so `or` goes on to the second toggle; a true result would
  // skip it and leave it out of the frame.
  auto game = control_game("quarlo.ui.toggle(t, 'on', {disabled = true}) or quarlo.ui.toggle(t, 'other')",
                           "t = {on = true, other = false}");
  UiDriver& d = *game;
  UiNode off = d.find("toggle", "on");
  EXPECT_TRUE(off.disabled);
  d.click(off.rect);
  d.key(kKeyTab);
  // One Tab lands on the second toggle, so the disabled one is no focus stop although it comes
  // first.
  EXPECT_EQ(d.focus(), d.find("toggle", "other").hit_id);
  d.pad(testing::kPadConfirm);
  // `on` kept its value through the click, and confirm flipped only `other`.
  EXPECT_EQ(d.eval("return t.on, t.other"), "ok: true, true");
  ui::Theme t = d.theme();
  std::vector<ui::RectCmd> rects = d.rects();
  // The disabled toggle is on, so it is drawn in the theme's primary colour, here with its alpha
  // lowered to 120. One such rect among all those of the frame is enough.
  EXPECT_TRUE(std::any_of(rects.begin(), rects.end(),
                          [&](const ui::RectCmd& r) { return r.color == ui::with_alpha(t.primary, 120); }));
}

TEST(UiToggle, ALabelDrawsTheSettingsRowWithItsHairline) {
  // The two games differ only in label and hint, so a hairline found in just one of them belongs
  // to the settings row.
  auto plain = control_game("quarlo.ui.toggle(t, 'on')", "t = {on = true}");
  auto labelled = control_game("quarlo.ui.toggle(t, 'on', {label = 'Sound', hint = 'All of it'})", "t = {on = true}");
  // Read from one game and used for both, which holds because neither sets a theme.
  ui::Color border = plain->theme().border;
  auto hairlines = [&](UiDriver& d) {
    std::vector<ui::RectCmd> out, rects = d.rects();
    std::copy_if(rects.begin(), rects.end(), std::back_inserter(out),
                 [&](const ui::RectCmd& r) { return r.color == border && r.rect.height() == 1; });
    return out;
  };
  EXPECT_TRUE(hairlines(*plain).empty());
  std::vector<ui::RectCmd> lines = hairlines(*labelled);
  ASSERT_EQ(lines.size(), 1u);
  UiNode toggle = labelled->find("toggle", "Sound");
  // The line's lower edge lies below the toggle, so it closes the row instead of crossing the
  // control.
  EXPECT_LT(toggle.rect.max.y, lines[0].rect.max.y);
  EXPECT_FLOAT_EQ(lines[0].rect.min.x, 12);  // inset from the row's left edge (the screen's)
  EXPECT_EQ(labelled->texts("|"), "Sound|All of it");
  labelled->click(toggle.rect);
  EXPECT_EQ(labelled->eval("return t.on"), "ok: false");
}

// In a 40-unit column (320 px) beside another, every settings row stays inside its column and keeps
// every label whole: a slider gives up width beside its label, a segmented control too wide to sit
// beside its label goes under it, and the slider's value stays beside the slider. Once the column is
// wide again the controls take their own widths back, beside their labels.
TEST(UiSettingsRow, RowsFitANarrowColumnAndWidenAgainWithIt) {
  UiDriver d("quarlo.ui.row({gap = 2, align = 'start'}, function()\n"
             "  quarlo.ui.column({width = w}, function()\n"
             "    quarlo.ui.slider(t, 'v', {label = 'Music volume'})\n"
             "    quarlo.ui.segmented(t, 'd', {label = 'Difficulty', options = {'easy', 'normal', 'hard'}})\n"
             "    quarlo.ui.toggle(t, 'on', {label = 'Vibration on every hit'})\n"
             "  end)\n"
             "  quarlo.ui.column({width = 40}, function() quarlo.ui.text('Next') end)\n"
             "end)",
             "w = 40; t = {v = 50, d = 'easy', on = true}; quarlo.ui.theme('arcade')");
  for (int i = 0; i < 4; ++i) d.g.frame();
  // A copy from the narrow layout. The checks after widening still use its min.x, which stays put
  // because this is the first column of a row aligned to the start.
  const ui::Rect column = d.find("column", "").rect;
  // The bounds below are all derived from this width, 40 units of 8 px, so the test stops here if
  // it is off.
  ASSERT_EQ(column.width(), 320);
  const ui::Rect slider = d.find("slider", "Music volume").rect, seg = d.find("segmented", "Difficulty").rect,
                 toggle = d.find("toggle", "Vibration on every hit").rect;
  // 12 px is the row's inset, the same on the right as on the left.
  for (const ui::Rect& r : {slider, seg, toggle}) EXPECT_LE(r.max.x, column.max.x - 12);
  // 224 px is the slider's own width, as the wide layout further down shows. Anything below that
  // proves it gave way, and 64 is the least it may shrink to here.
  EXPECT_GE(slider.width(), 64);
  EXPECT_LT(slider.width(), 224);
  EXPECT_GT(slider.min.x, column.min.x + 100) << "beside its label";
  EXPECT_EQ(seg.min.x, column.min.x + 12) << "under its label, at the row's start";
  // The gap of 2 units is 16 px; the bound of 17 leaves one pixel of slack.
  EXPECT_LT(d.find("text", "Next").rect.min.x, column.max.x + 17);  // the next column starts after the gap
  EXPECT_GE(d.find("text", "Next").rect.min.x, column.max.x);
  std::string texts = d.texts("|");
  EXPECT_EQ(texts.find("\xE2\x80\xA6"), std::string::npos) << texts;  // nothing was cut
  {
    // The braces end the read before the game runs again below. `value` is an iterator into this
    // state's command list, so it must not outlive the block either.
    UiRead s = read_ui_state(d.g.state().ui.handle);
    auto value = std::find_if(s->draw_list.commands.begin(), s->draw_list.commands.end(), [&](const ui::DrawCmd& c) {
      return c.tag == ui::DrawTag::Text && s->draw_list.text.substr(c.text.start, c.text.len) == "5";  // digits drawn one by one
    });
    ASSERT_NE(value, s->draw_list.commands.end());
    // The number stands between the slider's right end and the row's inset.
    EXPECT_GT(value->text.pos.x, slider.max.x);
    EXPECT_LT(value->text.pos.x, column.max.x - 12);
  }

  // Only the global changes here; Game.ui picks up the new width, 640 px, in the frames that
  // follow.
  d.g.eval("w = 80");
  for (int i = 0; i < 4; ++i) d.g.frame();
  EXPECT_EQ(d.find("slider", "Music volume").rect.width(), 224);
  EXPECT_GT(d.find("segmented", "Difficulty").rect.min.x, column.min.x + 100) << "beside its label again";
  texts = d.texts("|");
  EXPECT_EQ(texts.find("\xE2\x80\xA6"), std::string::npos) << texts;
}

TEST(UiToggle, FieldAndPropsFaults) {
  // `n` holds a number, so it exists but has the wrong type, while `none` is missing; both get the
  // same kind of message. The last two cases also name `n`, yet the fault in the props is the one
  // reported: props are read before the field is checked.
  expect_faults("t = {n = 1}", {
      {"quarlo.ui.toggle(t, 'none')", "quarlo.ui.toggle: argument 2 (field) \"none\" is not a boolean field of argument 1"},
      {"quarlo.ui.toggle(t, 'n')", "quarlo.ui.toggle: argument 2 (field) \"n\" is not a boolean field"},
      {"quarlo.ui.toggle(t, 'n', {label = 3})", "argument 3 (props) field label expected string"},
      {"quarlo.ui.toggle(t, 'n', {lable = 'x'})", "unknown field \"lable\" (did you mean \"label\"?"},
  });
}

// --- slider ------------------------------------------------------------------------------------------------

// The pointer x on the slider's track for the fraction f of its range.
float track_x(const UiNode& slider, float f) {
  // The track is inset by 10 px at either end. For a slider from x 100 to 300 it runs from 110 to
  // 290, so f = 0.9 gives 272. Using the full width instead would put the pointer off the intended
  // value near the ends.
  float lo = slider.rect.min.x + 10, hi = slider.rect.max.x - 10;
  return lo + f * (hi - lo);
}

float middle_y(const ui::Rect& r) { return (r.min.y + r.max.y) / 2; }

TEST(UiSlider, AnUntouchedSliderNeverWritesAndADragWritesTheNarrowedValue) {
  auto game = control_game("quarlo.ui.slider(t, 'v', {min = 0, max = 1, step = 0.1})", "t = {v = 0.3}");
  UiDriver& d = *game;
  EXPECT_EQ(d.texts(), "0.3");
  d.g.frame();
  // Seventeen digits tell apart doubles that both print as 0.3. The slider's values are narrowed
  // to float, so writing back even an unchanged value would turn this into 0.30000001192092896.
  EXPECT_EQ(d.eval("return string.format('%.17g', t.v)"), "ok: 0.29999999999999999");
  EXPECT_EQ(d.hits("changed"), 0);
  UiNode slider = d.find("slider", "v");
  // The drag ends on the value the field started with, so the only difference left is the
  // narrowing to float.
  d.drag(track_x(slider, 0.9f), track_x(slider, 0.3f), middle_y(slider.rect));
  EXPECT_EQ(d.eval("return string.format('%.17g', t.v)"), "ok: 0.30000001192092896");
  EXPECT_EQ(d.texts(), "0.3");
  EXPECT_GE(d.hits("changed"), 2);  // 0.9 on the press, 0.3 on the move
  EXPECT_EQ(d.find("slider", "v").value, NodeValue(double(0.3f)));
}

TEST(UiSlider, WholeStepsFromAWholeMinimumWriteIntegers) {
  struct Case {
    const char* props;
    const char* type;
  };
  // With min 0 and step 1 every reachable value is whole and is written as a Lua integer. With min
  // 0.5 the same step lands on values such as 2.5, so the field becomes a float although it
  // started as the integer 5.
  const Case cases[] = {{"{min = 0, max = 10, step = 1}", "integer"}, {"{min = 0.5, max = 10.5, step = 1}", "float"}};
  for (const Case& c : cases) {
    auto game = control_game(std::string("quarlo.ui.slider(t, 'v', ") + c.props + ")", "t = {v = 5}");
    UiNode slider = game->find("slider", "v");
    // Start and end are the same point, a press without movement: 0.2 of the range is 2 in the
    // first case and 2.5 in the second.
    game->drag(track_x(slider, 0.2f), track_x(slider, 0.2f), middle_y(slider.rect));
    EXPECT_EQ(game->eval("return math.type(t.v)"), std::string("ok: ") + c.type) << c.props;
  }
}

TEST(UiSlider, GamepadDirectionsStepASnappedValueAndTheArrowKeyStepsOnce) {
  auto game = control_game("quarlo.ui.slider(t, 'v', {min = 0, max = 100, step = 5})", "t = {v = 99}");
  UiDriver& d = *game;
  d.key(kKeyTab);
  EXPECT_EQ(d.focus(), d.find("slider", "v").hit_id);
  // 99 is not a multiple of the step, and taking the focus alone must not snap it.
  EXPECT_EQ(d.eval("return t.v"), "ok: 99");
  d.pad(testing::kPadRight);
  EXPECT_EQ(d.eval("return t.v"), "ok: 100");  // 104 snaps to 105, clamped
  d.pad(testing::kPadLeft);
  EXPECT_EQ(d.eval("return t.v"), "ok: 95");
  d.key(kKeyRight);  // also bound to navigate_right: the toolkit's one step only
  EXPECT_EQ(d.eval("return t.v"), "ok: 100");
  d.key(kKeyLeft);
  d.key(kKeyLeft);
  EXPECT_EQ(d.eval("return t.v"), "ok: 90");
  // Five steps were written: two from the gamepad, one from the right key and two from the left
  // key. Tab adds none.
  EXPECT_EQ(d.hits("hit"), 5);
}

TEST(UiSlider, ADisabledSliderIgnoresDragsAndDirections) {
  auto game = control_game("quarlo.ui.slider(t, 'v', {disabled = true})", "t = {v = 40}");
  UiDriver& d = *game;
  UiNode slider = d.find("slider", "v");
  EXPECT_TRUE(slider.disabled);
  // In the default range of 0 to 100 this drag would leave 10 in the field, and the gamepad step
  // after it would change the value as well.
  d.drag(track_x(slider, 0.9f), track_x(slider, 0.1f), middle_y(slider.rect));
  d.key(kKeyTab);
  d.pad(testing::kPadRight);
  EXPECT_EQ(d.eval("return t.v"), "ok: 40");
  // The only control is disabled, so Tab finds nothing to focus and the focus stays 0.
  EXPECT_EQ(d.focus(), 0u);
}

TEST(UiSlider, TheValueTextTakesTheStepsDecimals) {
  struct Case {
    double v, step;
    const char* text;
  };
  // The step sets the number of decimals: none for 1, one for 0.1 or 2.5, two for 0.25, and four
  // at most, so a step of 0.00001 shows 0.00002 as 0.0000. Halves round away from zero: -2.5 gives
  // -3, and 0.125 with step 0.05 gives 0.13. NaN shows as 0, and 1e300 is held at the largest
  // 64-bit integer.
  const Case cases[] = {
      {42.0, 1, "42"},      {41.5, 1, "42"},      {-2.5, 1, "-3"},      {std::nan(""), 1, "0"},
      {1e300, 1, "9223372036854775807"},
      {0.3, 0.1, "0.3"},    {0.25, 0.25, "0.25"}, {0.75, 0.25, "0.75"}, {0.5, 0.5, "0.5"},
      {0.07, 0.01, "0.07"}, {0.125, 0.05, "0.13"}, {7.5, 2.5, "7.5"},   {0.00012, 0.0001, "0.0001"},
      {0.00002, 0.00001, "0.0000"}, {-0.25, 0.5, "-0.3"}, {double(0.3f), 0.1, "0.3"},
  };
  for (const Case& c : cases) EXPECT_EQ(slider_value_text(c.v, c.step), c.text) << c.v << " step " << c.step;
}

TEST(UiSlider, RangeAndPropsFaults) {
  // The messages show the defaults for what a call leaves out: min 0, max 100, step 1. `0/0` is
  // NaN in Lua, for which min < max is false, so the range check catches it. For the string field
  // `s` the message lists only the number fields, here just `v`.
  expect_faults("t = {v = 1, s = 'x'}", {
      {"quarlo.ui.slider(t, 'v', {min = 5, max = 5})",
       "quarlo.ui.slider: argument 3 (props) expected min < max and step > 0, got min 5, max 5, step 1"},
      {"quarlo.ui.slider(t, 'v', {step = 0})", "expected min < max and step > 0, got min 0, max 100, step 0"},
      {"quarlo.ui.slider(t, 'v', {min = 0/0})", "got min NaN, max 100, step 1"},
      {"quarlo.ui.slider(t, 'v', {min = 0.5, max = 2.5, step = -1})", "got min 0.5, max 2.5, step -1"},
      {"quarlo.ui.slider(t, 'v', {width = 0.3})", "field width expected a multiple of 0.5 grid units"},
      {"quarlo.ui.slider(t, 'v', {min = 5, max = 5, width = 0.3})", "expected min < max"},  // range check first
      {"quarlo.ui.slider(t, 's')", "argument 2 (field) \"s\" is not a number field of argument 1 (has: v)"},
      {"quarlo.ui.slider(t, 'none')", "\"none\" is not a number field"},
  });
}

// --- segmented ---------------------------------------------------------------------------------------------

// The pointer position over segment i of n equally wide segments.
ui::Rect segment_rect(const UiNode& control, int i, int n) {
  // The result is a 2 px square around the segment's centre, because click() takes a rect. In a
  // control 200 px wide with n = 2, segment 1 is centred 150 px from the left edge.
  float w = control.rect.width() / float(n);
  float x = control.rect.min.x + w * (float(i) + 0.5f), y = middle_y(control.rect);
  return {{x - 1, y - 1}, {x + 1, y + 1}};
}

TEST(UiSegmented, StringOptionsSelectByValueAndWriteOnlyAnotherPick) {
  auto game = control_game("quarlo.ui.segmented(t, 'level', {options = {'easy', 'hard'}})", "t = {level = 'hard'}");
  EXPECT_EQ(game->find("segmented", "level").value, NodeValue(std::string("hard")));

  // 'mild' matches no option, so the control shows the first one selected while the field keeps
  // its value.
  auto other = control_game("quarlo.ui.segmented(t, 'level', {options = {'easy', 'hard'}})", "t = {level = 'mild'}");
  UiDriver& d = *other;
  UiNode control = d.find("segmented", "level");
  EXPECT_EQ(control.value, NodeValue(std::string("easy")));
  d.click(segment_rect(control, 0, 2));  // easy, already shown selected
  // Picking the option already shown counts as no change, so the field is not corrected to 'easy'.
  EXPECT_EQ(d.eval("return t.level"), "ok: mild");
  EXPECT_EQ(d.hits("changed"), 0);
  d.click(segment_rect(control, 1, 2));
  EXPECT_EQ(d.eval("return t.level"), "ok: hard");
  // Both counts come from the second click alone.
  EXPECT_EQ(d.hits("hit"), 1);
  EXPECT_EQ(d.hits("changed"), 1);
}

TEST(UiSegmented, OptionValuesMatchAndShowByTheirOwnTexts) {
  struct Case {
    const char* options;
    const char* field;
    const char* selected;
    const char* texts;
  };
  // The texts come from the options, not from the field: 2.0 in the field selects the integer 2,
  // and an option 2.0 is shown without its fraction. A field of false has to match the option
  // false; treated like a missing value, it would select the first option, true.
  const Case cases[] = {
      {"{1, 2, 3}", "2.0", "2", "1|2|3"},
      {"{{}, {}}", "nil", "?", "?|?"},  // tables never match: the first is shown
      {"{true, false}", "false", "false", "true|false"},
      {"{0.5, 2.0}", "2", "2", "0.5|2"},
      {"{'a', 'b'}", "nil", "a", "a|b"},
  };
  for (const Case& c : cases) {
    auto game = control_game(std::string("quarlo.ui.segmented(t, 'f', {options = ") + c.options + "})",
                             std::string("t = {f = ") + c.field + "}");
    EXPECT_EQ(game->find("segmented", "f").value, NodeValue(std::string(c.selected))) << c.options;
    EXPECT_EQ(game->texts("|"), c.texts) << c.options;
  }
  // Labels replace the option texts both on screen and in the node's value.
  auto labelled = control_game("quarlo.ui.segmented(t, 'f', {options = {1, 2}, labels = {'One', 'Two'}})", "t = {f = 2}");
  EXPECT_EQ(labelled->texts("|"), "One|Two");
  UiNode control = labelled->find("segmented", "f");
  EXPECT_EQ(control.value, NodeValue(std::string("Two")));
  labelled->click(segment_rect(control, 0, 2));
  EXPECT_EQ(labelled->eval("return t.f, math.type(t.f)"), "ok: 1, integer");  // the option's value, not its text
}

TEST(UiSegmented, DirectionsStopAtTheEnds) {
  auto game = control_game("quarlo.ui.segmented(t, 'f', {options = {'a', 'b', 'c'}})", "t = {f = 'a'}");
  UiDriver& d = *game;
  d.key(kKeyTab);
  // Already at the first option: neither the key nor the gamepad may wrap round to 'c'.
  d.key(kKeyLeft);
  d.pad(testing::kPadLeft);
  EXPECT_EQ(d.eval("return t.f"), "ok: a");
  d.pad(testing::kPadRight);
  d.key(kKeyRight);
  d.key(kKeyRight);
  EXPECT_EQ(d.eval("return t.f"), "ok: c");
  // The gamepad goes from a to b and the first right key from b to c; the second right key stops
  // at the end and reports nothing, as did the two left moves.
  EXPECT_EQ(d.hits("hit"), 2);
}

TEST(UiSegmented, OptionsAndLabelsFaults) {
  // With `{1}` and `{true}` the counts agree, so the type of the label is what is reported; with
  // two options and one label it is the count.
  expect_faults("t = {f = 1}", {
      {"quarlo.ui.segmented(t, 'f')",
       "quarlo.ui.segmented: argument 3 (props) field options is required (the values to choose from)"},
      {"quarlo.ui.segmented(t, 'f', {options = 3})", "field options expected table, got number"},
      {"quarlo.ui.segmented(t, 'f', {options = {}})", "field options is empty"},
      {"quarlo.ui.segmented(t, 'f', {options = {1, 2}, labels = {'One'}})", "field labels has 1 entries for 2 options"},
      {"quarlo.ui.segmented(t, 'f', {options = {1, 2}, labels = 'One'})", "field labels expected {string}, got string"},
      {"quarlo.ui.segmented(t, 'f', {options = {1}, labels = {true}})", "field labels expected {string}, got boolean"},
      {"quarlo.ui.segmented(t, 'f', {options = {}, disabled = 2})", "field disabled expected boolean"},  // reading order
  });
}

TEST(UiSegmented, OptionEqualityAndDefaultTexts) {
  // No widget is drawn here; the driver only supplies the Lua state that option_equals works on.
  UiDriver d("");
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Numbers compare across integer and float with a small tolerance: a difference of 1e-12 is
  // equal, 0.001 is not. A string is never converted, so '1' differs from 1. nil equals nothing,
  // not even nil, so an unset field selects no option by match.
  const Case cases[] = {{"1", "1.0", true},        {"1", "1 + 1e-12", true}, {"1", "1.001", false},
                        {"true", "true", true},    {"'a'", "'a'", true},     {"'1'", "1", false},
                        {"nil", "nil", false},     {"{}", "{}", false},      {"false", "nil", false}};
  lua_State* L = d.g.lua();
  for (const Case& c : cases) {
    ASSERT_EQ(d.eval(std::string("pair = {") + c.a + ", " + c.b + ", n = 2}"), "ok:");
    lua_getglobal(L, "pair");
    lua_rawgeti(L, -1, 1);
    // The first value now lies on top of the table, which moves `pair` from -1 to -2. After this
    // push the two values are at -2 and -1.
    lua_rawgeti(L, -2, 2);
    EXPECT_EQ(option_equals(L, -2, -1), c.equal) << c.a << " " << c.b;
    // Takes off both values and the table. A missing entry is pushed as nil, so there are three
    // slots to pop in the nil cases too, and the stack stays level from case to case.
    lua_pop(L, 3);
  }
}

// --- declarations ------------------------------------------------------------------------------------------

TEST(UiTeal, AGameOfInputWidgetsChecksAgainstTheDeclarations) {
  testing::GameDir dir;
  // The program also pins down types: toggle's result goes into a boolean local, and tint is given
  // once as an integer and once as a table without `a`.
  std::vector<std::string> problems = testing::check_teal_main(dir, R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
local s = { on = true, volume = 50.0, level = "easy", name = "", tab = 1 }
local art = quarlo.assets.texture("art.png")
function Game.ui()
   quarlo.ui.column({ gap = 1 }, function()
      quarlo.ui.tabs(s, "tab", { "Video", "Audio" }, { vertical = true, icons = { "monitor", "volume" } })
      quarlo.ui.image(art, { w = 4, cells = 4, cell = 5, tint = 0xFF000080, fit = "cover", label = "Map" })
      quarlo.ui.image(art, { tint = { r = 1, g = 0.5, b = 0 } })
      local flipped: boolean = quarlo.ui.toggle(s, "on", { label = "Sound", hint = "All of it" })
      quarlo.ui.slider(s, "volume", { label = "Volume", min = 0, max = 100, step = 5, width = 20 })
      quarlo.ui.segmented(s, "level", { options = { "easy", "hard" }, labels = { "Easy", "Hard" } })
      if quarlo.ui.input(s, "name", { placeholder = "Name", max_len = 16 }) and flipped then s.name = "" end
   end)
end
return Game
)");
  // front() is evaluated only when the expectation fails, so it is not called on an empty vector.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // Each snippet holds one mistake that the declarations have to reject, among them values outside
  // a fixed set of names, a wrong resource type, a missing argument and a wrongly typed result.
  const testing::MisuseCase cases[] = {
      {"an unknown fit", "quarlo.ui.image(quarlo.assets.texture('a.png'), { fit = 'fill' })"},
      {"a sound is no texture", "quarlo.ui.image(quarlo.assets.sound('a.wav'))"},
      {"segmented needs its props", "quarlo.ui.segmented({}, 'f')"},
      {"an unknown tab icon", "quarlo.ui.tabs({}, 'f', { 'A' }, { icons = { 'heart' } })"},
      {"input returns a boolean", "local n: number = quarlo.ui.input({}, 'f')"},
  };
  testing::expect_check_errors_at_their_line(cases);
}

}  // namespace
}  // namespace quarlo::script
