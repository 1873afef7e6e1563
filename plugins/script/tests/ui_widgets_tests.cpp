// ui_widgets_tests.cpp: quarlo.ui buttons, icon buttons, badges, chips and progress bars, driven with
// synthetic pointer and key messages and read back through the element tree and the frame's draw list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "driven_game.h"
#include "input_messages.h"
#include "ns/ui/ui_state.h"
#include "ns/ui/widgets.h"
#include "script_state.h"
#include "teal_check.h"
#include "ui_probe.h"
#include "widget_game.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
using testing::Widgets;
using testing::kKeyEnter;
using testing::kKeySpace;
using testing::kKeyTab;


// The counters behind hit() must move only when the button's own call returns true, so the script
// gives each button a name. Pointer input comes first and the keyboard second, because the click
// on the disabled button leaves the empty focus from which Tab then starts.
TEST(UiButton, AClickEnterOrSpaceActivatesOnceAndADisabledButtonNever) {
  Widgets w("quarlo.ui.column(function()\n"
            "  hit('go', quarlo.ui.button('Go'))\n"
            "  hit('off', quarlo.ui.button('Off', {disabled = true}))\n"
            "  hit('last', quarlo.ui.button('Last'))\n"
            "end)");
  w.g.frame();
  w.g.frame();
  // The nodes are read once and their rectangles reused for the later clicks. That holds because
  // the script lays out the same three buttons on each frame.
  UiNode go = w.find("button", "Go"), off = w.find("button", "Off"), last = w.find("button", "Last");
  EXPECT_FALSE(go.disabled);
  EXPECT_TRUE(off.disabled);
  EXPECT_NE(go.hit_id, 0u);
  w.click(go.rect);
  EXPECT_EQ(w.hits("go"), 1);
  w.click(off.rect);
  EXPECT_EQ(w.hits("off"), 0);

  // The press on the disabled button took the focus away; Tab gives it to Go, then passes over the
  // disabled button to Last.
  EXPECT_EQ(w.focus(), 0u);
  w.key(kKeyTab);
  EXPECT_EQ(w.focus(), go.hit_id);
  // Go already has one hit from the click, so Enter brings it to 2. It must still be 2 after Space
  // has gone to Last, which shows that a key reaches only the focused button.
  w.key(kKeyEnter);
  EXPECT_EQ(w.hits("go"), 2);
  w.key(kKeyTab);
  EXPECT_EQ(w.focus(), last.hit_id);
  w.key(kKeySpace);
  EXPECT_EQ(w.hits("last"), 1);
  EXPECT_EQ(w.hits("go"), 2);
  EXPECT_EQ(w.hits("off"), 0);
}

// The fills a button draws with these props.
std::vector<ui::Color> button_fills(const std::string& props) {
  // Draws one button for one frame and collects the colour of every rectangle command in draw
  // order. Comparing two results therefore also compares how many rectangles were drawn. The props
  // are script source and are pasted into the call as they are.
  Widgets w("quarlo.ui.button('Go', " + props + ")");
  w.g.frame();
  std::vector<ui::Color> out;
  for (const ui::RectCmd& r : w.rects()) out.push_back(r.color);
  return out;
}

TEST(UiButton, PrimaryGivesThePrimaryVariantUnlessAVariantIsGiven) {
  struct Case {
    const char* props;
    const char* drawn_as;
  };
  const Case cases[] = {
      {"{}", "{variant = 'default'}"},
      {"{primary = true}", "{variant = 'primary'}"},
      {"{primary = true, variant = 'ghost'}", "{variant = 'ghost'}"},
  };
  for (const Case& c : cases) EXPECT_EQ(button_fills(c.props), button_fills(c.drawn_as)) << c.props;
  // Without these two checks the table above would pass even if all the variants looked alike.
  EXPECT_NE(button_fills("{variant = 'primary'}"), button_fills("{}"));
  EXPECT_NE(button_fills("{variant = 'primary'}"), button_fills("{variant = 'ghost'}"));
}

TEST(UiButton, ArgumentAndPropsFaultsInReadingOrder) {
  // The icon_btn case has a fault in both arguments and expects the first one to be reported. The
  // expected text for the button with two bad fields stops after the argument, since the order of
  // the fields is checked on its own below.
  const testing::UiErrorCase cases[] = {
      {"quarlo.ui.button({})", "quarlo.ui.button: argument 1 (label)"},
      {"quarlo.ui.button('a', {size = 'huge', variant = 'pink'})", "quarlo.ui.button: argument 2 (props) "},
      {"quarlo.ui.icon_btn('heart', {bogus = 1})",
       "quarlo.ui.icon_btn: argument 1 (icon) unknown icon \"heart\" (icons: chevron_up, chevron_down"},
      {"quarlo.ui.chip('a', {icon = 'heart'})", "field icon: unknown icon \"heart\""},
      {"quarlo.ui.progress('x')", "quarlo.ui.progress: argument 1 (v)"},
  };
  // One game serves all the calls below, so a call that fails must leave it able to run the next
  // one.
  DrivenGame g(testing::ui_probe_game());
  testing::expect_ui_errors(g, cases);
  EXPECT_NE(testing::ui_try(g, "quarlo.ui.button('a', {size = 'huge', variant = 'pink'})").find("variant"),
            std::string::npos);  // variant is read before size
  // The table checks how the icon list begins; this checks that the list runs on to its closing
  // name and is not cut short.
  EXPECT_NE(testing::ui_try(g, "quarlo.ui.icon_btn('nope')").find("enter)"), std::string::npos);
  EXPECT_NE(g.eval("quarlo.ui.button('a')").find("called outside Game.ui"), std::string::npos);
}

TEST(UiIconBtn, NamedByItsIconUnlessLabelledAndActivatedByAClick) {
  Widgets w("quarlo.ui.column(function()\n"
            "  hit('play', quarlo.ui.icon_btn('play'))\n"
            "  hit('stop', quarlo.ui.icon_btn('square', {label = 'Stop', round = true, disabled = true}))\n"
            "end)");
  w.g.frame();
  w.g.frame();
  // The lookup is itself the naming test: an unlabelled icon button is found under its icon, while
  // the label 'Stop' takes the place of 'square'.
  UiNode play = w.find("icon_btn", "play"), stop = w.find("icon_btn", "Stop");
  EXPECT_TRUE(stop.disabled);
  w.click(play.rect);
  w.click(stop.rect);
  EXPECT_EQ(w.hits("play"), 1);
  EXPECT_EQ(w.hits("stop"), 0);
}

TEST(UiBadge, DrawnInCapitalsWhileItsNodeKeepsTheText) {
  Widgets w("quarlo.ui.badge('New Run', {variant = 'success'})");
  w.g.frame();
  UiNode n = w.find("badge", "New Run");
  EXPECT_EQ(std::get<std::string>(n.value), "New Run");
  EXPECT_EQ(n.hit_id, 0u);
  EXPECT_EQ(n.rect.height(), 24);
  EXPECT_EQ(w.texts(), "NEW RUN");
  ui::Theme theme = w.theme();
  std::vector<ui::RectCmd> rects = w.rects();
  // A single command carries both the fill and the border. The assertion also guards the indexing
  // below.
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].color, ui::with_alpha(theme.success, 36));
  EXPECT_EQ(rects[0].border_color, ui::with_alpha(theme.success, 110));
}

TEST(UiChip, OnlyARemovableChipReturnsTrueAndOnlyTheFrameItsXIsClicked) {
  Widgets w("quarlo.ui.column(function()\n"
            "  hit('fixed', quarlo.ui.chip('Keep'))\n"
            "  hit('gone', quarlo.ui.chip('Gone', {removable = true}))\n"
            "end)");
  w.g.frame();
  w.g.frame();
  UiNode fixed = w.find("chip", "Keep"), gone = w.find("chip", "Gone");
  EXPECT_EQ(fixed.hit_id, 0u);
  EXPECT_NE(gone.hit_id, 0u);
  EXPECT_EQ(gone.rect.height(), 32);
  // The difference isolates the remove area only while 'Keep' and 'Gone' measure the same width,
  // so changing either label can break this line.
  EXPECT_EQ(gone.rect.width() - fixed.rect.width(), 24);  // the remove area
  w.click(fixed.rect);
  // The remove area is the last 24 px of the chip over its full height.
  ui::Rect x{{gone.rect.max.x - 24, gone.rect.min.y}, gone.rect.max};
  w.click(x);
  EXPECT_EQ(w.hits("fixed"), 0);
  EXPECT_EQ(w.hits("gone"), 1);
  // A frame without new input must not report the same click again.
  w.g.frame();
  EXPECT_EQ(w.hits("gone"), 1);
  ui::Rect text{gone.rect.min, {gone.rect.min.x + 20, gone.rect.max.y}};
  w.click(text);  // the pill itself is no button
  w.key(kKeyEnter);
  EXPECT_EQ(w.hits("gone"), 1);
}

TEST(UiProgress, FillsClampTheValueAndTheZoneTurnsTheFillToError) {
  struct Case {
    const char* call;
    float fill_width;  // 0: no fill drawn
    bool error_fill;
  };
  // With width = 25 the bar is 200 px wide, and the fill is the clamped value times 200: 1.5
  // becomes 1 and gives 200, 0.9 gives 180, and 0.01 would give 2 but is raised to the bar's
  // height of 8. A value clamped to 0 draws no fill, not one of minimum width.
  const Case cases[] = {
      {"quarlo.ui.progress(1.5, {width = 25})", 200, false},
      {"quarlo.ui.progress(-1, {width = 25})", 0, false},
      {"quarlo.ui.progress(0.01, {width = 25})", 8, false},  // never narrower than tall
      {"quarlo.ui.progress(0.5, {width = 25})", 100, false},
      {"quarlo.ui.progress(0.9, {width = 25, zone = 0.8})", 180, true},
      {"quarlo.ui.progress(0.7, {width = 25, zone = 0.8})", 140, false},
      {"quarlo.ui.progress(0.9, {width = 25, zone = 1})", 180, false},
  };
  for (const Case& c : cases) {
    Widgets w(c.call);
    w.g.frame();
    ui::Theme theme = w.theme();
    std::vector<ui::RectCmd> rects = w.rects();
    ASSERT_FALSE(rects.empty()) << c.call;
    EXPECT_EQ(rects[0].color, theme.track) << c.call;
    EXPECT_EQ(rects[0].rect.width(), 200) << c.call;
    EXPECT_EQ(rects[0].rect.height(), 8) << c.call;
    // A zone of 1 is expected to draw nothing extra, so the search is for 0.8 alone and the last
    // case counts as a bar without a zone.
    bool zone = std::string(c.call).find("zone = 0.8") != std::string::npos;
    // The draw order is track, zone, fill, tick. With a zone the fill is at index 2 and there are
    // 4 rectangles; without one it is at index 1 of 2, or missing when the track stands alone.
    size_t fill = zone ? 2 : 1;
    ASSERT_EQ(rects.size(), (c.fill_width > 0 ? fill + 1 : fill) + (zone ? 1 : 0)) << c.call;
    if (c.fill_width > 0) {
      EXPECT_EQ(rects[fill].rect.width(), c.fill_width) << c.call;
      EXPECT_EQ(rects[fill].color, c.error_fill ? theme.error : theme.primary) << c.call;
    }
    if (zone) {
      EXPECT_EQ(rects.back().rect.height(), 8 + 6) << c.call;  // the tick
    }
  }
}

TEST(UiProgress, ABarWithARateAsksForTheFrameWhenItsFillNextMovesAPixel) {
  struct Case {
    float v, rate, width, height;
    std::optional<float> delay;
  };
  const Case cases[] = {
      {0.5f, 0.1f, 200, 8, 0.05f},         // one pixel at 20 px a second
      {1, 0.1f, 200, 8, std::nullopt},     // full: it cannot move
      {0.5f, 0, 200, 8, std::nullopt},     // no rate
      {0.01f, 0.1f, 200, 8, 0.3f},         // held at its 8 px minimum until 0.04
      {0.5f, -0.1f, 200, 8, 0.05f},
      {0, -0.1f, 200, 8, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<float> d = progress_delay(c.v, c.rate, c.width, c.height);
    // Both sides must agree on having a value before either is dereferenced below.
    ASSERT_EQ(d.has_value(), c.delay.has_value()) << c.v << " " << c.rate;
    if (d) {
      EXPECT_NEAR(*d, *c.delay, 1e-4f) << c.v << " " << c.rate;
    }
  }
  // Width 25 and the default height give the 200 by 8 px of the first case, so the frame's wake
  // time must be the same 0.05 s. This ties the calculation to what the widget really asks for.
  Widgets w("quarlo.ui.progress(0.5, {width = 25, rate = 0.1, label = 'time'})");
  w.g.frame();
  std::optional<float> wake = read_ui_state(w.g.state().ui.handle)->ui->next_wake();
  ASSERT_TRUE(wake.has_value());
  EXPECT_NEAR(*wake, 0.05f, 1e-4f);
  EXPECT_EQ(std::get<double>(w.find("progress", "time").value), 0.5);
}

TEST(UiTeal, AGameOfWidgetsChecksAgainstTheDeclarations) {
  testing::GameDir dir;
  // The program uses each widget with its options, including a number as a chip's text and a
  // negative rate, so declarations that are too strict show up as problems here.
  std::vector<std::string> problems = testing::check_teal_main(dir, R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
local health = 0.5
function Game.ui()
   quarlo.ui.column({ gap = 1 }, function()
      if quarlo.ui.button("Play", { primary = true, size = "lg", icon = "play", wide = true }) then health = 1 end
      if quarlo.ui.icon_btn("x", { label = "Close", round = true, variant = "ghost" }) then health = 0 end
      quarlo.ui.badge("new", { variant = "success", icon = "star" })
      if quarlo.ui.chip(3, { removable = true, key = "c" }) then health = 0.2 end
      quarlo.ui.progress(health, { zone = 0.8, width = 20, height = 1, rate = -0.1, label = "hp" })
   end)
end
return Game
)");
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // The opposite direction: declarations that are too loose would let these calls through.
  const testing::MisuseCase cases[] = {
      {"an unknown variant", "quarlo.ui.button('a', { variant = 'pink' })"},
      {"an unknown size", "quarlo.ui.icon_btn('x', { size = 'xxl' })"},
      {"an icon that is not in the set", "quarlo.ui.icon_btn('heart')"},
      {"button returns a boolean", "local n: number = quarlo.ui.button('a')"},
      {"progress takes a number", "quarlo.ui.progress('full')"},
  };
  testing::expect_check_errors_at_their_line(cases);
}

}  // namespace
}  // namespace quarlo::script
