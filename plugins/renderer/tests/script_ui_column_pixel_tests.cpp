// A centred title menu and a card of text on real pixels: the menu's rows are one block of equal rows
// centred in the window, the focused row is painted in the theme file's primary colour, and a long
// text wraps inside its card instead of running over the background.
#include <gtest/gtest.h>

#include <fstream>

#include "script_rig.h"

namespace quarlo::renderer::testing {
namespace {

constexpr uint32_t kScriptUiColumnPixelSize = 256;

bool lit(const Rgba8& c) { return c[0] + c[1] + c[2] > 30; }

// The first and last lit pixel of row y, or (-1, -1).
std::pair<int, int> lit_span(const ScriptRig& s, const std::vector<uint8_t>& px, uint32_t y) {
  int first = -1, last = -1;
  for (uint32_t x = 0; x < kScriptUiColumnPixelSize; ++x) {
    if (!lit(s.at(px, x, y))) continue;
    if (first < 0) first = int(x);
    last = int(x);
  }
  return {first, last};
}

// Three rows 52 px tall, 8 px apart, from y = 16; the theme is arcade with an orange primary, read in
// the first UI frame from the game's folder.
const char* kMenu = R"(quarlo = require('quarlo')
local themed = false
return {
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function()
    if not themed then quarlo.ui.theme('warm.json') themed = true end
    quarlo.ui.column({inset = 2, align = 'center'}, function()
      quarlo.ui.menu('main', function()
        quarlo.ui.menu_item('Play', {primary = true})
        quarlo.ui.menu_item('Settings')
        quarlo.ui.menu_item('Quit')
      end)
    end)
  end,
}
)";

TEST(ScriptUiColumnPixels, ACentredMenuIsOneBlockOfRowsInTheFilesPrimary) {
  ScriptRig s(kMenu, "quarlo_ui_centred_menu_px", kScriptUiColumnPixelSize);
  std::ofstream(s.dir / "warm.json") << R"({"base": "arcade", "colors": {"primary": "#FF8A3C"}})";
  std::vector<uint8_t> px;
  for (int i = 0; i < 8; ++i) px = s.frame();  // the theme applied, the layout settled, the focus eased in
  const std::pair<int, int> play = lit_span(s, px, 18), settings = lit_span(s, px, 80), quit = lit_span(s, px, 140);
  EXPECT_GT(settings.second - settings.first, 80) << "a row, not a line";
  EXPECT_EQ(settings, quit) << "rows of one width";
  EXPECT_NEAR(settings.first + settings.second, int(kScriptUiColumnPixelSize) - 1, 2) << "centred in the window";
  EXPECT_FALSE(lit(s.at(px, uint32_t(settings.first) - 4, 80))) << "nothing beside the block";
  EXPECT_FALSE(lit(s.at(px, 128, 132))) << "the gap between the unfocused rows";

  // The focused row (Play, the primary item) is filled with the file's primary, not arcade's amber.
  Rgba8 focused = s.at(px, uint32_t(settings.first) + 6, 42);
  EXPECT_NEAR(focused[0], 0xFF, 12);
  EXPECT_NEAR(focused[1], 0x8A, 12);
  EXPECT_NEAR(focused[2], 0x3C, 12);
  Rgba8 plain = s.at(px, uint32_t(settings.first) + 6, 102);
  EXPECT_LT(plain[0], 0x60) << "an unfocused row keeps the dark row fill";
  EXPECT_GE(play.first, 0);
}

// A 20-unit card (160 px) 8 px in from the left, holding a paragraph; the background is black.
const char* kCard = R"(quarlo = require('quarlo')
return {
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function()
    quarlo.ui.column({inset = 1, align = 'start'}, function()
      quarlo.ui.card({width = 20}, function()
        quarlo.ui.text('Every paragraph of a dialog wraps to its card, however long its text runs on.')
      end)
    end)
  end,
}
)";

TEST(ScriptUiColumnPixels, ALongTextWrapsInsideItsCard) {
  ScriptRig s(kCard, "quarlo_ui_wrapped_card_px", kScriptUiColumnPixelSize);
  std::vector<uint8_t> px;
  for (int i = 0; i < 6; ++i) px = s.frame();
  const uint32_t card_right = 8 + 160;
  uint32_t bright_beyond = 0, bright_inside = 0;
  std::vector<bool> lines(kScriptUiColumnPixelSize, false);
  for (uint32_t y = 0; y < kScriptUiColumnPixelSize; ++y) {
    for (uint32_t x = 0; x < kScriptUiColumnPixelSize; ++x) {
      Rgba8 c = s.at(px, x, y);
      if (c[0] < 150 || c[1] < 150) continue;  // the text's light colour
      (x >= card_right ? bright_beyond : bright_inside) += 1;
      lines[y] = true;
    }
  }
  EXPECT_EQ(bright_beyond, 0u) << "no text runs past the card";
  EXPECT_GT(bright_inside, 100u);
  int bands = 0;
  for (uint32_t y = 1; y < kScriptUiColumnPixelSize; ++y) bands += lines[y] && !lines[y - 1];
  EXPECT_GE(bands, 3) << "the paragraph is on several lines";
  EXPECT_FALSE(lit(s.at(px, 200, 40))) << "the background beside the card";
  EXPECT_TRUE(lit(s.at(px, card_right - 4, 12))) << "the card's surface";
}

}  // namespace
}  // namespace quarlo::renderer::testing
