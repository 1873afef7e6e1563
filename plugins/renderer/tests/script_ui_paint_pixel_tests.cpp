// What the script UI paints is whole, on real pixels: an image of the built-in white texture paints its
// rect in its tint, and the focus ring of the last row of a sheet's or a modal's menu is drawn on all
// four sides, its bottom edge as whole as its top.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "script_rig.h"

namespace quarlo::renderer::testing {
namespace {

// The pixels once the glyph atlas has been answered and the layout has settled.
std::vector<uint8_t> after_frames(ScriptRig& s) {
  std::vector<uint8_t> px;
  for (int i = 0; i < 8; ++i) px = s.frame();
  return px;
}

// An 80 x 40 px image of the white texture 8 px in from the top left, tinted green, with `fit` props.
std::string white_image_game(const char* fit) {
  return std::string(R"(quarlo = require('quarlo')
return {
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function()
    quarlo.ui.column({inset = 1}, function()
      quarlo.ui.image(quarlo.assets.white, {w = 10, h = 5, tint = 0x00FF00FF)") + fit + R"(})
    end)
  end,
}
)";
}

// The white texture has no shape of its own to fit: whatever the fit, it paints its whole box.
TEST(ScriptUiPaintPixels, AnImageOfTheWhiteTexturePaintsItsRectInItsTint) {
  for (const char* fit : {"", ", fit = 'cover'", ", fit = 'contain'"}) {
    SCOPED_TRACE(fit);
    ScriptRig s(white_image_game(fit), "quarlo_ui_white_image_px", 128);
    const std::vector<uint8_t> px = after_frames(s);
    for (auto [x, y] : {std::pair{8u, 8u}, {48u, 28u}, {87u, 47u}, {8u, 47u}}) {
      EXPECT_EQ(s.at(px, x, y), (Rgba8{0, 255, 0, 255})) << "inside, at " << x << ", " << y;
    }
    for (auto [x, y] : {std::pair{7u, 28u}, {48u, 7u}, {88u, 28u}, {48u, 48u}}) {
      EXPECT_EQ(s.at(px, x, y), (Rgba8{0, 0, 0, 255})) << "outside, at " << x << ", " << y;
    }
  }
}

// A sheet's or a modal's menu of two rows, the first or the second one focused (primary).
std::string ring_game(const char* overlay, bool last) {
  std::string rows = last ? "quarlo.ui.menu_item('One') quarlo.ui.menu_item('Two', {primary = true})"
                          : "quarlo.ui.menu_item('One', {primary = true}) quarlo.ui.menu_item('Two')";
  std::string open = std::string(overlay) == "sheet" ? "quarlo.ui.sheet({width = 30}, function()"
                                                     : "quarlo.ui.modal(p, 'open', {title = 'Quit?'}, function()";
  return R"(quarlo = require('quarlo')
p = {open = true}
return {
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function()
    )" + open + R"(
      quarlo.ui.menu('m', function() )" + rows + R"( end)
    end)
  end,
}
)";
}

// The dark theme's focus ring over the dark surfaces: its primary, a light cyan, at 60 % alpha.
bool ring_colour(const Rgba8& c) { return c[0] < 100 && c[1] > 120 && c[2] > 140; }

// The runs of ring-coloured rows down column x, as (first row, rows).
std::vector<std::pair<uint32_t, uint32_t>> ring_runs(const ScriptRig& s, const std::vector<uint8_t>& px, uint32_t x) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (uint32_t y = 0; y < s.size; ++y) {
    if (!ring_colour(s.at(px, x, y))) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == y) {
      runs.back().second += 1;
    } else {
      runs.push_back({y, 1});
    }
  }
  return runs;
}

// Down the middle of the view, the focused row's ring crosses twice, 2 px thick each time: above the
// row and below it, 52 px of row apart, whether the row is the overlay's first or its last.
TEST(ScriptUiPaintPixels, TheFocusRingOfASheetsOrAModalsFirstAndLastRowIsWhole) {
  constexpr uint32_t kSize = 320;
  for (const char* overlay : {"sheet", "modal"}) {
    for (bool last : {false, true}) {
      SCOPED_TRACE(std::string(overlay) + (last ? ", the last row" : ", the first row"));
      ScriptRig s(ring_game(overlay, last), "quarlo_ui_overlay_ring_px", kSize);
      const std::vector<uint8_t> px = after_frames(s);
      auto runs = ring_runs(s, px, kSize / 2);
      EXPECT_EQ(runs.size(), 2u) << "the ring's top and bottom edges";
      if (runs.size() != 2) continue;
      EXPECT_EQ(runs[0].second, 2u) << "its top edge from row " << runs[0].first;
      EXPECT_EQ(runs[1].second, 2u) << "its bottom edge from row " << runs[1].first;
      EXPECT_EQ(runs[1].first - runs[0].first, 58u) << "the 52 px row, 2 px of offset and the edge on each side";
    }
  }
}

}  // namespace
}  // namespace quarlo::renderer::testing
