// The script UI's boxes and texts on real pixels: a panel's surface where its box was laid out, a
// scroll's clip cutting off the content below its viewport, and a text's glyphs inside its line.
#include <gtest/gtest.h>

#include "script_rig.h"

namespace quarlo::renderer::testing {
namespace {

constexpr uint32_t kScriptUiPixelSize = 64;

// A 32 px panel 8 px in from the top-left; beside it a scroll 16 px tall over a 48 px panel.
const char* kBoxes = R"(quarlo = require('quarlo')
return {
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function()
    quarlo.ui.row({inset = 1, gap = 1, align = 'start'}, function()
      quarlo.ui.panel({width = 4, height = 4})
      quarlo.ui.scroll({width = 2, height = 2}, function() quarlo.ui.panel({height = 6}) end)
    end)
  end,
}
)";

bool lit(const ScriptRig& s, const std::vector<uint8_t>& px, uint32_t x, uint32_t y) {
  Rgba8 c = s.at(px, x, y);
  return c[0] + c[1] + c[2] > 12;
}

TEST(ScriptUiPixels, APanelFillsItsBoxAndAScrollClipsItsContent) {
  ScriptRig s(kBoxes, "quarlo_ui_boxes_px", kScriptUiPixelSize);
  std::vector<uint8_t> px;
  for (int i = 0; i < 4; ++i) px = s.frame();  // the flex layout has settled
  EXPECT_TRUE(lit(s, px, 24, 24)) << "inside the panel";
  EXPECT_TRUE(lit(s, px, 24, 37));
  EXPECT_FALSE(lit(s, px, 4, 24)) << "left of the inset";
  EXPECT_FALSE(lit(s, px, 24, 44)) << "below the panel";
  EXPECT_FALSE(lit(s, px, 44, 24)) << "between the boxes";
  EXPECT_TRUE(lit(s, px, 56, 16)) << "the scrolled panel inside its viewport";
  EXPECT_TRUE(lit(s, px, 56, 23));
  EXPECT_FALSE(lit(s, px, 56, 25)) << "the scrolled panel below the viewport is clipped";
  EXPECT_FALSE(lit(s, px, 56, 36));
}

// A title text 8 px in: its 28 px glyphs centred in a 36 px line.
const char* kText = R"(quarlo = require('quarlo')
return {
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function() quarlo.ui.column({inset = 1}, function() quarlo.ui.text('HH', {role = 'title'}) end) end,
}
)";

TEST(ScriptUiPixels, ATextsGlyphsSitInItsLine) {
  ScriptRig s(kText, "quarlo_ui_text_role_px", kScriptUiPixelSize);
  std::vector<uint8_t> px;
  for (int i = 0; i < 4; ++i) px = s.frame();  // the glyph atlas is answered by now
  uint32_t inside = 0, outside = 0;
  for (uint32_t y = 0; y < kScriptUiPixelSize; ++y)
    for (uint32_t x = 0; x < kScriptUiPixelSize; ++x) {
      if (s.at(px, x, y)[0] < 40) continue;
      bool in = x >= 8 && y >= 8 + 4 && y < 8 + 4 + 28;
      (in ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 40u);
  EXPECT_EQ(outside, 0u);
}

}  // namespace
}  // namespace quarlo::renderer::testing
