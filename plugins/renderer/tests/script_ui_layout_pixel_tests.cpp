// Where the script UI's widgets meet, on real pixels: a panel too short for what it holds keeps its
// title clear of the scroll under it, nothing a widget of a narrow column draws reaches into the gap
// beside the column, and a centred menu is centred in the very first frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "script_rig.h"

namespace quarlo::renderer::testing {
namespace {

bool drawn(const Rgba8& c) { return c[0] + c[1] + c[2] > 30; }

bool like(const Rgba8& a, const Rgba8& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 6;
}

// A 112 x 72 panel at (8, 8), padded 16: the title's 24 px line from y 24, the scroll's 40 px viewport
// from y 56 (a gap of 8 after the title) holding 30 buttons, then a footer that overflows the panel.
const char* kOverfull = R"(quarlo = require('quarlo')
return {
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function()
    quarlo.ui.column({inset = 1}, function()
      quarlo.ui.panel({width = 14, height = 9}, function()
        quarlo.ui.text('Settings')
        quarlo.ui.scroll({height = 5}, function()
          for i = 1, 30 do quarlo.ui.button('Item ' .. i, {wide = true}) end
        end)
        quarlo.ui.text('Footer')
      end)
    end)
  end,
}
)";

TEST(ScriptUiLayoutPixels, AnOverfullPanelKeepsItsTitleClearOfTheScrollUnderIt) {
  ScriptRig s(kOverfull, "quarlo_ui_overfull_px", 192);
  std::vector<uint8_t> px;
  for (int i = 0; i < 6; ++i) px = s.frame();
  const Rgba8 button = s.at(px, 40, 60);  // the first button's face, inside the viewport
  ASSERT_TRUE(drawn(button));
  uint32_t title_text = 0, covered = 0;
  for (uint32_t y = 25; y < 47; ++y) {
    for (uint32_t x = 25; x < 118; ++x) {
      const Rgba8 c = s.at(px, x, y);
      covered += like(c, button);
      title_text += c[0] > 150;
    }
  }
  EXPECT_EQ(covered, 0u) << "no button over the title's line";
  EXPECT_GT(title_text, 20u) << "the title is drawn";
  EXPECT_TRUE(like(s.at(px, 40, 92), button)) << "buttons fill the viewport to its end";
  EXPECT_FALSE(like(s.at(px, 40, 100), button)) << "the scroll clips what is below its viewport";
}

// Two 160 px columns 8 px apart from x 8: the widgets of the first have labels far too long for it.
const char* kColumns = R"(quarlo = require('quarlo')
t = {tab = 1}
return {
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function()
    quarlo.ui.row({inset = 1, gap = 1, align = 'start'}, function()
      quarlo.ui.column({width = 20, gap = 1}, function()
        quarlo.ui.tabs(t, 'tab', {'Audio settings', 'Video'})
        quarlo.ui.list_item('A list row with a very long label', {sub = 'and a long sub line under it'})
        quarlo.ui.card_btn('A card with a long title', {sub = 'and a long sub line', icon = 'flame'})
        quarlo.ui.menu_item('Continue the saved game', {note = 'Ctrl+Shift+C'})
        quarlo.ui.badge('A badge with many words')
        quarlo.ui.chip('A chip with many words')
      end)
      quarlo.ui.column({width = 20}, function() quarlo.ui.text('Next column') end)
    end)
  end,
}
)";

TEST(ScriptUiLayoutPixels, NothingANarrowColumnDrawsReachesItsNeighbour) {
  ScriptRig s(kColumns, "quarlo_ui_columns_px", 384);
  std::vector<uint8_t> px;
  for (int i = 0; i < 6; ++i) px = s.frame();
  uint32_t in_gap = 0, in_column = 0;
  for (uint32_t y = 0; y < 384; ++y) {
    for (uint32_t x = 169; x < 175; ++x) in_gap += drawn(s.at(px, x, y));
    for (uint32_t x = 8; x < 168; ++x) in_column += drawn(s.at(px, x, y));
  }
  EXPECT_EQ(in_gap, 0u) << "the gap between the columns";
  EXPECT_GT(in_column, 2000u) << "the first column's widgets";
}

// A centred column holding one wide button, 256 px window: from its first frame the button's face is
// centred, not at the left edge where a first estimate puts it.
const char* kCentred = R"(quarlo = require('quarlo')
return {
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function()
    quarlo.ui.column({inset = 1, align = 'center'}, function()
      quarlo.ui.text('Title', {role = 'title'})
      quarlo.ui.button('Play the game', {wide = true, primary = true})
    end)
  end,
}
)";

TEST(ScriptUiLayoutPixels, ACentredMenuIsCentredInItsFirstFrame) {
  ScriptRig s(kCentred, "quarlo_ui_first_frame_px", 256);
  const std::vector<uint8_t> px = s.frame();
  const uint32_t y = 8 + 36 + 22;  // the title's line, then half the button
  int first = -1, last = -1;
  for (uint32_t x = 0; x < 256; ++x) {
    if (!drawn(s.at(px, x, y))) continue;
    if (first < 0) first = int(x);
    last = int(x);
  }
  ASSERT_GE(first, 0) << "the button is drawn in the first frame";
  EXPECT_GT(first, 20) << "not at the left edge";
  EXPECT_NEAR(first + last, 255, 3) << "centred";
}

// A page that shows a card with a paragraph in it from its fourth frame on, 256 px window: in the
// page's first frame the card's face already reaches below the paragraph's last line.
const char* kNewPage = R"(quarlo = require('quarlo')
frames = 0
return {
  update = function() frames = frames + 1 end,
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function()
    quarlo.ui.column({inset = 1}, function()
      if frames < 4 then quarlo.ui.text('Loading') return end
      quarlo.ui.card({width = 30}, function()
        quarlo.ui.text(string.rep('Settings are kept for the next time you play. ', 4))
      end)
    end)
  end,
}
)";

TEST(ScriptUiLayoutPixels, AParagraphInACardOfANewPageIsInsideTheCardInItsFirstFrame) {
  ScriptRig s(kNewPage, "quarlo_ui_new_page_px", 256);
  for (int i = 0; i < 3; ++i) s.frame();
  const std::vector<uint8_t> px = s.frame();
  int card_bottom = -1, text_bottom = -1;
  for (uint32_t y = 0; y < 256; ++y) {
    if (drawn(s.at(px, 12, y))) card_bottom = int(y);  // the card's left padding: its face, no text
    for (uint32_t x = 24; x < 232; ++x) {
      if (s.at(px, x, y)[0] > 150) text_bottom = int(y);
    }
  }
  ASSERT_GT(text_bottom, 40) << "the paragraph is drawn, over several lines";
  EXPECT_GT(card_bottom, text_bottom) << "the card's face holds its last line";
}

}  // namespace
}  // namespace quarlo::renderer::testing
