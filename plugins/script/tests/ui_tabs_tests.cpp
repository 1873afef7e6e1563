// ui_tabs_tests.cpp: quarlo.ui.tabs over label and index fields: the start selection, clicks and the
// gamepad, the row and vertical strips, and the faults in reading order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ui_driver.h"
#include "ui_probe.h"

namespace quarlo::script {
namespace {

using testing::UiDriver;

// Both arguments are Lua source pasted in unquoted, so a string start value has to bring its own
// quotes ("'Audio'"), while "nil" or "2" go in bare. Two frames have run by the time the game is
// returned, so a test can read nodes and rects at once.
std::unique_ptr<UiDriver> tabs_game(const std::string& start, const std::string& props = "nil") {
  // The tabs result goes straight into hit, so hits("changed") counts the frames in which the
  // widget reported a change.
  auto d = std::make_unique<UiDriver>("hit('changed', quarlo.ui.tabs(t, 'f', {'Video', 'Audio'}, " + props + "))",
                                      "t = {f = " + start + "}");
  d->g.frame();
  d->g.frame();
  return d;
}

// Joins the labels of the selected tabs with commas. A strip with two selected tabs would give
// "Video,Audio" and one with none "", so comparing with a single label also proves that exactly
// one is selected.
std::string selected_tab(UiDriver& d) {
  std::string out;
  for (const UiNode& n : d.nodes()) {
    if (n.kind == "tab" && n.selected) out += (out.empty() ? "" : ",") + n.label;
  }
  return out;
}

TEST(UiTabs, TheBoundValueChoosesTheStartTab) {
  struct Case {
    const char* value;
    const char* selected;
  };
  // With two labels, 7 and 1e300 end on the last tab and 0 on the first. The integer -1 picks the
  // last tab but the float -1.0 the first, so the Lua number subtype matters. NaN and an unknown
  // label fall back to the first tab.
  const Case cases[] = {
      {"nil", "Video"}, {"2", "Audio"},    {"7", "Audio"},      {"0", "Video"},    {"1", "Video"},
      {"-1", "Audio"},  {"-1.0", "Video"}, {"0.5", "Video"},    {"2.9", "Audio"},  {"0/0", "Video"},
      {"'Audio'", "Audio"}, {"'Nope'", "Video"}, {"1e300", "Audio"},
  };
  for (const Case& c : cases) {
    auto game = tabs_game(c.value);
    EXPECT_EQ(selected_tab(*game), c.selected) << c.value;
    // A fallback selection is display only: even nil or 'Nope' must not count as a change.
    EXPECT_EQ(game->hits("changed"), 0) << c.value;
  }
}

TEST(UiTabs, AClickWritesTheLabelOrTheIndexByTheFieldsMode) {
  auto label_game = tabs_game("nil");
  UiDriver& d = *label_game;
  d.click(d.find("tab", "Audio").rect);
  EXPECT_EQ(d.eval("return t.f"), "ok: Audio");
  EXPECT_EQ(d.hits("changed"), 1);
  d.g.frame();  // the click's frame drew Audio before it was picked
  EXPECT_EQ(selected_tab(d), "Audio");
  d.click(d.find("tab", "Audio").rect);  // already selected: no write
  EXPECT_EQ(d.hits("changed"), 1);

  auto index_game = tabs_game("2");
  UiDriver& e = *index_game;
  e.click(e.find("tab", "Video").rect);
  // math.type tells the integer 1 from the float 1.0, which a plain comparison in Lua would treat
  // as equal.
  EXPECT_EQ(e.eval("return t.f, math.type(t.f)"), "ok: 1, integer");
  EXPECT_EQ(e.hits("changed"), 1);
}

TEST(UiTabs, GamepadConfirmOnAFocusedTabSelectsItLikeAClick) {
  auto game = tabs_game("nil");
  UiDriver& d = *game;
  // Two presses reach the second tab, so each tab is a focus stop of its own.
  d.key(testing::kKeyTab);
  d.key(testing::kKeyTab);
  EXPECT_EQ(d.focus(), d.find("tab", "Audio").hit_id);
  d.pad(testing::kPadConfirm);
  EXPECT_EQ(d.eval("return t.f"), "ok: Audio");
  EXPECT_EQ(d.hits("changed"), 1);
}

TEST(UiTabs, RowTabsSitEightApartAndVerticalRowsStackFourApart) {
  auto row_game = tabs_game("nil");
  UiNode video = row_game->find("tab", "Video"), audio = row_game->find("tab", "Audio");
  EXPECT_FLOAT_EQ(video.rect.height(), 44);
  // Measured from the right edge of one tab to the left edge of the next, so 8 is the clear space
  // between them.
  EXPECT_FLOAT_EQ(audio.rect.min.x - video.rect.max.x, 8);
  EXPECT_FLOAT_EQ(audio.rect.min.y, video.rect.min.y);

  // Index 2 puts the selection, and with it the accent bar, on the lower row. Only one icon is
  // given for two labels, so the row without an icon must still come out 44 high.
  auto column_game = tabs_game("2", "{vertical = true, icons = {'monitor'}}");
  UiDriver& d = *column_game;
  UiNode top = d.find("tab", "Video"), bottom = d.find("tab", "Audio");
  EXPECT_FLOAT_EQ(top.rect.height(), 44);
  EXPECT_FLOAT_EQ(bottom.rect.height(), 44);
  EXPECT_FLOAT_EQ(bottom.rect.min.y - top.rect.max.y, 4);
  EXPECT_FLOAT_EQ(bottom.rect.min.x, top.rect.min.x);
  // The selected row's accent bar: 3 px wide in primary, inset 12 px from its top and bottom.
  ui::Theme t = d.theme();
  std::vector<ui::RectCmd> rects = d.rects();
  auto bar = std::find_if(rects.begin(), rects.end(), [&](const ui::RectCmd& r) {
    return r.color == t.primary && r.rect.width() == 3;
  });
  // ASSERT stops the test here, because the lines below dereference bar.
  ASSERT_NE(bar, rects.end());
  // A 44 px row with 12 px taken off at both ends leaves a bar 20 px high.
  EXPECT_FLOAT_EQ(bar->rect.min.y, bottom.rect.min.y + 12);
  EXPECT_FLOAT_EQ(bar->rect.max.y, bottom.rect.max.y - 12);
  // Exactly one such rect means that the unselected row draws no bar.
  EXPECT_EQ(std::count_if(rects.begin(), rects.end(), [&](const ui::RectCmd& r) {
              return r.color == t.primary && r.rect.width() == 3;
            }),
            1);
  d.click(top.rect);
  EXPECT_EQ(d.eval("return t.f, math.type(t.f)"), "ok: 1, integer");
  EXPECT_EQ(d.texts("|"), "Video|Audio");
}

TEST(UiTabs, ArgumentAndFieldFaultsInReadingOrder) {
  // Some expected texts are only a part of the message, such as the one for vertical. The row with
  // both a boolean field and a bad vertical shows that a props fault is reported before a field
  // fault.
  const testing::UiErrorCase cases[] = {
      {"quarlo.ui.tabs(t, 'tab', {'A'})",
       "quarlo.ui.tabs: argument 2 (field) \"tab\" holds a boolean; tabs bind a string (the label) or an integer "
       "(1-based)"},
      {"quarlo.ui.tabs(t, 'f', {})", "quarlo.ui.tabs: argument 3 (labels) is empty"},
      {"quarlo.ui.tabs(t, 'f', {'A', {}})", "quarlo.ui.tabs: argument 3 (labels) expected {string}"},
      {"quarlo.ui.tabs(t, 'f', 'A')", "quarlo.ui.tabs: argument 3 (labels)"},
      {"quarlo.ui.tabs(t, 'f', {'A'}, {icons = {'play', 'nope'}})",
       "quarlo.ui.tabs: argument 4 (props) field icons: unknown icon \"nope\""},
      {"quarlo.ui.tabs(t, 'tab', {'A'}, {vertical = 1})", "field vertical expected boolean"},  // props first
      {"quarlo.ui.tabs(t, 'f', {'A'}, {wide = true})", "unknown field \"wide\""},
  };
  // The field tab holds a boolean, which tabs cannot bind, while f is left unset and so is valid.
  // That way the rows using f fail only for their labels or props.
  UiDriver d("", "t = {tab = true}");
  testing::expect_ui_errors(d.g, cases);
  EXPECT_EQ(testing::ui_try(d.g, "quarlo.ui.tabs(t, 'f', {1, 2.5})"), "ok");  // numbers read as their text
  EXPECT_EQ(d.find("tab", "2.5").kind, "tab");
}

}  // namespace
}  // namespace quarlo::script
