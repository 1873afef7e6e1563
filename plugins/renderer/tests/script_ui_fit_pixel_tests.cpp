// Fitting on real pixels: two narrow panels side by side, each holding a labelled slider and a
// switch, paint nothing past their own edges (the slider's value included); a pause sheet taller than
// a small view at UI scale 1.5 leaves the scrim above and below it and paints its text only inside; a
// popover under a button at the bottom of the view opens above it, and one too tall for either side
// stays inside the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "script_rig.h"

namespace quarlo::renderer::testing {
namespace {

// What the widgets paint on the black background and the dark panels: text, tracks, thumbs, switches.
bool bright(const Rgba8& c) { return c[0] > 90 || c[1] > 90 || c[2] > 90; }

// The pixels once the glyph atlas has been answered and the layout has settled.
std::vector<uint8_t> settled(ScriptRig& s) {
  std::vector<uint8_t> px;
  for (int i = 0; i < 8; ++i) px = s.frame();
  return px;
}

// A 20-unit panel from x 8 to 168, a 16 px gap, a 24-unit panel from 184 to 376, then nothing.
const char* kPanels = R"(quarlo = require('quarlo')
p = {v = 50, m = 60, on = true}
return {
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function()
    quarlo.ui.row({inset = 1, gap = 2, align = 'start'}, function()
      quarlo.ui.panel({width = 20}, function()
        quarlo.ui.slider(p, 'v', {label = 'Volume'})
        quarlo.ui.toggle(p, 'on', {label = 'Subtitles'})
      end)
      quarlo.ui.panel({width = 24}, function()
        quarlo.ui.slider(p, 'm', {label = 'Music', hint = 'Under the menus'})
        quarlo.ui.toggle(p, 'on', {label = 'Vibration'})
      end)
    end)
  end,
}
)";

TEST(ScriptUiFitPixels, NarrowPanelsPaintNothingPastTheirEdges) {
  constexpr uint32_t kSize = 512;
  ScriptRig s(kPanels, "quarlo_ui_narrow_panels_px", kSize);
  const std::vector<uint8_t> px = settled(s);
  uint32_t in_first = 0, in_second = 0, past = 0;
  std::string where;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      if (!bright(s.at(px, x, y))) continue;
      if (x >= 8 && x < 168) {
        in_first += 1;
      } else if (x >= 184 && x < 376) {
        in_second += 1;
      } else {
        if (past++ == 0) where = std::to_string(x) + ", " + std::to_string(y);
      }
    }
  }
  EXPECT_EQ(past, 0u) << "painted outside both panels, first at " << where;
  EXPECT_GT(in_first, 300u) << "the first panel's label, slider and switch";
  EXPECT_GT(in_second, 300u);
}

// Twenty settings rows in a sheet, at UI scale 1.5 in a 480 px window (a 320-unit view): the sheet
// stops 24 units (36 px) short of the top and the bottom, where only the scrim over the background
// shows, and its rows are cut at its padding; a short bar at the top of its right edge shows that
// what is shown is the start of more.
const char* kTallSheet = R"(quarlo = require('quarlo')
p = {}
for i = 1, 20 do p['s' .. i] = i % 2 == 0 end
return {
  load = function() quarlo.window.set_ui_scale(1.5) end,
  draw = function() quarlo.draw.clear({r = 0, g = 0.6, b = 0}) end,
  ui = function()
    quarlo.ui.sheet({width = 30}, function()
      for i = 1, 20 do quarlo.ui.toggle(p, 's' .. i, {label = 'Setting ' .. i}) end
    end)
  end,
}
)";

TEST(ScriptUiFitPixels, ASheetTallerThanTheViewStopsShortOfItsEdges) {
  constexpr uint32_t kSize = 480;
  ScriptRig s(kTallSheet, "quarlo_ui_tall_sheet_px", kSize);
  const std::vector<uint8_t> px = settled(s);
  const Rgba8 scrim = s.at(px, 4, kSize / 2);  // beside the sheet: the green background under the scrim
  ASSERT_GT(scrim[1], scrim[0] + 20) << "the background shows through the scrim";
  // The sheet's surface is a blue-grey; the scrim (and the sheet's shadow on it) keeps the green.
  auto sheet_at = [&](uint32_t y) { return s.at(px, kSize / 2, y)[2] > s.at(px, kSize / 2, y)[1]; };
  EXPECT_FALSE(sheet_at(2)) << "the view's top row is scrim";
  EXPECT_FALSE(sheet_at(30)) << "within 24 units of the top";
  EXPECT_FALSE(sheet_at(kSize - 3)) << "the view's bottom row is scrim";
  EXPECT_FALSE(sheet_at(kSize - 30));
  EXPECT_TRUE(sheet_at(40)) << "the sheet's top edge";
  EXPECT_TRUE(sheet_at(kSize - 40)) << "the sheet's bottom edge";
  // The bar: 3 units wide, 2 in from the content's right edge (the sheet's 360 px less its 36 px pad),
  // from the content's top down a sixth of it (224 of 1424 units shown).
  const Rgba8 surface = s.at(px, kSize / 2, 60);
  EXPECT_GT(s.at(px, 379, 80)[2], surface[2] + 20) << "the bar's top";
  EXPECT_EQ(s.at(px, 379, 300), surface) << "the bar ends where what is shown does";
  // No text or switch above the sheet's top padding or below its bottom one.
  for (uint32_t y : {0u, 30u, 40u, kSize - 41, kSize - 30, kSize - 1}) {
    for (uint32_t x = 0; x < kSize; ++x) EXPECT_FALSE(bright(s.at(px, x, y)) && s.at(px, x, y)[0] > 90) << x << ", " << y;
  }
}

// A button pinned to the bottom-left of a 480 px view (24 px in, so from y 412 to 456) and, open under
// it, a 25-unit popover of `N` rows; the background is green, the popover's surface blue-grey.
std::string popover_game(int rows) {
  return "N = " + std::to_string(rows) + R"(
quarlo = require('quarlo')
p = {open = true}
return {
  draw = function() quarlo.draw.clear({r = 0, g = 0.6, b = 0}) end,
  ui = function()
    quarlo.ui.hud('bottom_left', function()
      quarlo.ui.button('Go')
      quarlo.ui.popover(p, 'open', {}, function()
        for i = 1, N do quarlo.ui.text('Row ' .. i) end
      end)
    end)
  end,
}
)";
}

// With no room below its button, a popover that fits above is painted there, whole and clear of the
// button; one too tall for either side is painted from the view's top down to the button, its rows
// only inside it, and nothing of it reaches below the button's top.
TEST(ScriptUiFitPixels, APopoverWithNoRoomBelowItsButtonIsPaintedAboveItInsideTheView) {
  constexpr uint32_t kSize = 480, kButtonTop = 412;
  struct Case {
    int rows;
    bool scrolled;
  };
  for (const Case c : {Case{4, false}, Case{30, true}}) {
    SCOPED_TRACE(c.rows);
    ScriptRig s(popover_game(c.rows), "quarlo_ui_popover_above_px", kSize);
    const std::vector<uint8_t> px = settled(s);
    // A column through the popover past the button's right edge: the popover's surface, else green.
    constexpr uint32_t kX = 160;
    auto surface = [&](uint32_t y) { return s.at(px, kX, y)[2] > s.at(px, kX, y)[1]; };
    uint32_t top = kSize, bottom = 0;
    for (uint32_t y = 0; y < kSize; ++y) {
      if (surface(y)) top = std::min(top, y), bottom = std::max(bottom, y);
    }
    ASSERT_LT(top, bottom) << "the popover is painted";
    EXPECT_LE(bottom, kButtonTop) << "above the button, clear of it";
    uint32_t below = 0;
    for (uint32_t y = kButtonTop + 2; y < kSize; ++y) below += surface(y) ? 1 : 0;
    EXPECT_EQ(below, 0u) << "rows of the popover painted under the button's top";
    if (c.scrolled) {
      EXPECT_LE(top, 8u) << "as tall as the room above the button";
    } else {
      EXPECT_GT(top, 200u) << "as tall as its four rows";
    }
    // The rows' text (bright) only inside the popover's surface, above the button.
    uint32_t stray = 0;
    std::string where;
    for (uint32_t y = 0; y < kButtonTop; ++y) {
      if (y >= top && y <= bottom) continue;
      for (uint32_t x = 40; x < 200; ++x) {
        const Rgba8 p = s.at(px, x, y);
        if (p[0] > 150 && p[1] > 150 && p[2] > 150 && stray++ == 0) where = std::to_string(x) + ", " + std::to_string(y);
      }
    }
    EXPECT_EQ(stray, 0u) << "text outside the popover, first at " << where;
  }
}

}  // namespace
}  // namespace quarlo::renderer::testing
