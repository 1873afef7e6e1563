// The script UI's layers on real pixels, in both themes at UI scales 1 and 2: a notice pinned over an
// open dialog is painted above the dialog's scrim at full brightness and takes its own click (the
// dialog stays), a tooltip is painted above a panel declared after it, and a tooltip shows only where
// the pointer reaches its button: not for one scrolled out of its scroll's view, nor under a dialog
// opened after it showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "quarlo/payloads/platform_events.h"
#include "script_rig.h"

namespace quarlo::renderer::testing {
namespace {

struct Look {
  const char* theme;
  float scale;
};
constexpr Look kLooks[] = {{"slate", 1}, {"slate", 2}, {"arcade", 1}, {"arcade", 2}};

// The game's code after the globals SCALE and THEME; its load applies both.
std::string game(const Look& s, const std::string& code) {
  return "SCALE = " + std::to_string(s.scale) + "\nTHEME = '" + s.theme + "'\n" + code;
}

int distance(const Rgba8& a, const Rgba8& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// One frame's pixels of a square window.
struct Shot {
  std::vector<uint8_t> px;
  uint32_t size = 0;
  Rgba8 at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &px[(y * size + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

Shot frames(ScriptRig& s, int n) {
  Shot shot{{}, s.size};
  for (int i = 0; i < n; ++i) shot.px = s.frame();
  return shot;
}

struct Box {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive
};

// The bounds of the pixels of the region that differ from `background`.
std::optional<Box> drawn_box(const Shot& shot, Rgba8 background, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
  std::optional<Box> box;
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      if (distance(shot.at(x, y), background) < 24) continue;
      if (!box) box = Box{x, y, x, y};
      box->x0 = std::min(box->x0, x), box->x1 = std::max(box->x1, x);
      box->y0 = std::min(box->y0, y), box->y1 = std::max(box->y1, y);
    }
  }
  return box;
}

void press_at(ScriptRig& s, float x, float y, uint8_t phase) {
  PointerEvent e;
  e.phase = phase;
  e.button = 1;
  e.x = x;
  e.y = y;
  e.pressure = 1;
  s.rig.bus->publish(PointerEvent::kKind, encode_pointer_event(e));
}

// A light screen, a dialog over it (open while S.sell), and a notice pinned to the top right after it.
const char* kPinned = R"(quarlo = require('quarlo')
S = {sell = SELL, dismissed = false}
return {
  load = function() quarlo.window.set_ui_scale(SCALE) quarlo.ui.theme(THEME) end,
  draw = function() quarlo.draw.clear({r = 0.8, g = 0.8, b = 0.8}) end,
  ui = function()
    quarlo.ui.modal(S, 'sell', {title = 'Sell?', width = 16}, function() quarlo.ui.text('Sure') end)
    quarlo.ui.hud('top_right', function() S.dismissed = quarlo.ui.notification('Closed', {key = 'm'}) end)
  end,
}
)";

TEST(ScriptUiLayersPixels, ANoticePinnedOverADialogIsPaintedAboveItsScrimAndTakesItsOwnClick) {
  constexpr uint32_t kSize = 512;
  for (const Look& look : kLooks) {
    SCOPED_TRACE(std::string(look.theme) + " at " + std::to_string(look.scale));
    // The notice alone first: where it is and what it looks like at full brightness.
    ScriptRig plain(game(look, std::string("SELL = false\n") + kPinned), "quarlo_ui_pinned_plain_px", kSize);
    const Shot alone = frames(plain, 6);
    const Rgba8 light = alone.at(2, kSize - 2);
    std::optional<Box> note = drawn_box(alone, light, kSize / 2, kSize, 0, kSize / 4);
    ASSERT_TRUE(note) << "the notice is drawn at the top right";

    ScriptRig s(game(look, std::string("SELL = true\n") + kPinned), "quarlo_ui_pinned_px", kSize);
    Shot shot = frames(s, 6);
    const Rgba8 dimmed = shot.at(2, kSize - 2);
    ASSERT_GT(distance(dimmed, light), 100) << "the dialog's scrim dims the screen";
    const Rgba8 panel = shot.at(kSize / 2, kSize / 2);
    ASSERT_GT(distance(panel, dimmed), 12) << "the dialog's panel is drawn";
    // The notice's face is see-through; its text and its dismiss mark are not: where they are drawn
    // (far from the face's own colour, taken in its top padding, and from the screen's) the pixels are
    // the same as alone, where beneath the scrim they would be dimmed with the rest.
    const Rgba8 face = alone.at((note->x0 + note->x1) / 2, note->y0 + uint32_t(8 * look.scale));
    uint32_t marks = 0, bright = 0;
    for (uint32_t y = note->y0; y <= note->y1; ++y) {
      for (uint32_t x = note->x0; x <= note->x1; ++x) {
        if (distance(alone.at(x, y), face) < 200 || distance(alone.at(x, y), light) < 60) continue;
        ++marks;
        bright += distance(shot.at(x, y), alone.at(x, y)) < 24;
      }
    }
    ASSERT_GT(marks, 30u) << "the notice's text is drawn";
    EXPECT_GT(bright, marks * 9 / 10) << "the notice is painted above the scrim: its text as bright as alone";
    // The share of the notice's inside (its edges and shadow left out) where `same` holds.
    auto share = [&](auto same) {
      uint32_t hits = 0, inside = 0;
      for (uint32_t y = note->y0 + 6; y + 6 <= note->y1; ++y) {
        for (uint32_t x = note->x0 + 6; x + 6 <= note->x1; ++x) {
          ++inside;
          hits += same(x, y);
        }
      }
      return inside > 100 ? double(hits) / inside : 0.0;
    };

    // Its dismiss button sits at the notice's right end, half way down.
    const float bx = float(note->x1) - 27 * look.scale;
    const float by = float(note->y0 + note->y1) / 2;
    press_at(s, bx, by, 0);
    s.frame();
    press_at(s, bx, by, 2);
    shot = frames(s, 4);
    EXPECT_GT(share([&](uint32_t x, uint32_t y) { return distance(shot.at(x, y), dimmed) < 12; }), 0.97)
        << "the click dismissed the notice: only the scrim is left there";
    EXPECT_LT(distance(shot.at(kSize / 2, kSize / 2), panel), 12) << "and the dialog beneath it stays open";
  }
}

// A button at the top left with a tooltip; a panel declared after both lies where the bubble shows
// (under the button, there being no room above it).
const char* kTip = R"(quarlo = require('quarlo')
return {
  load = function() quarlo.window.set_ui_scale(SCALE) quarlo.ui.theme(THEME) end,
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function()
    quarlo.ui.column({inset = 1}, function()
      quarlo.ui.button('Hold')
      quarlo.ui.tooltip('A long tip')
    end)
    if COVER then
      quarlo.ui.column({inset = 1}, function()
        quarlo.ui.spacer(6)
        quarlo.ui.panel({width = 20, height = 6})
      end)
    end
  end,
}
)";

TEST(ScriptUiLayersPixels, ATooltipIsPaintedAboveAPanelDeclaredAfterIt) {
  constexpr uint32_t kSize = 256;
  for (const Look& look : kLooks) {
    SCOPED_TRACE(std::string(look.theme) + " at " + std::to_string(look.scale));
    Shot shots[2];
    for (int cover = 0; cover < 2; ++cover) {
      ScriptRig s(game(look, std::string("COVER = ") + (cover ? "true\n" : "false\n") + kTip), "quarlo_ui_tip_px", kSize);
      s.frame();
      PointerEvent rest;
      rest.phase = 1;
      rest.x = rest.y = 20 * look.scale;  // on the button
      s.rig.bus->publish(PointerEvent::kKind, encode_pointer_event(rest));
      shots[cover] = frames(s, 40);  // past the 0.45 s rest
    }
    // The bubble: below the button, where the uncovered frame differs from the cleared screen.
    const auto top = uint32_t(56 * look.scale), bottom = std::min(kSize, uint32_t(90 * look.scale));
    std::optional<Box> bubble = drawn_box(shots[0], Rgba8{0, 0, 0, 255}, 0, kSize, top, bottom);
    ASSERT_TRUE(bubble) << "the tooltip shows after the rest";
    uint32_t same = 0, inside = 0;
    for (uint32_t y = bubble->y0 + 3; y + 3 <= bubble->y1; ++y) {
      for (uint32_t x = bubble->x0 + 6; x + 6 <= bubble->x1; ++x) {
        ++inside;
        same += distance(shots[1].at(x, y), shots[0].at(x, y)) < 12;
      }
    }
    ASSERT_GT(inside, 50u);
    EXPECT_GT(same, inside * 97 / 100) << "the panel declared after the tooltip does not cover it";
  }
}

// A scroll 48 units tall at the top left holding buttons 44 units tall, each with its tip: the first
// in view, the third (96 to 140 units down) scrolled out of it. A dialog opens at frame ASK_AT, closes
// 10 frames later and opens again 50 frames after the first time.
const char* kScrolledTips = R"(quarlo = require('quarlo')
S = {ask = false}
local frames = 0
return {
  load = function() quarlo.window.set_ui_scale(SCALE) quarlo.ui.theme(THEME) end,
  update = function()
    frames = frames + 1
    if frames == ASK_AT or frames == ASK_AT + 50 then S.ask = true end
    if frames == ASK_AT + 10 then S.ask = false end
  end,
  draw = function() quarlo.draw.clear({r = 0, g = 0, b = 0}) end,
  ui = function()
    quarlo.ui.column({inset = 1}, function()
      quarlo.ui.scroll({height = 6, width = 16}, function()
        for i = 1, 4 do
          quarlo.ui.button('Tip ' .. i, {wide = true})
          quarlo.ui.tooltip('About tip ' .. i)
        end
      end)
    end)
    quarlo.ui.modal(S, 'ask', {title = 'Sure?', width = 16}, function() quarlo.ui.text('Yes') end)
  end,
}
)";

// The pixels of each of `at`'s frames (1-based) of the game, the pointer resting at (x, y) in UI units
// from the first frame on.
std::vector<Shot> rested(const Look& look, int ask_at, float x, float y, std::vector<int> at, uint32_t size) {
  ScriptRig s(game(look, "ASK_AT = " + std::to_string(ask_at) + "\n" + kScrolledTips), "quarlo_ui_scrolled_tip_px", size);
  PointerEvent rest;
  rest.phase = 1;
  rest.x = x * look.scale;
  rest.y = y * look.scale;
  s.rig.bus->publish(PointerEvent::kKind, encode_pointer_event(rest));
  std::vector<Shot> out;
  for (int frame = 1; frame <= at.back(); ++frame) {
    Shot shot{s.frame(), size};
    if (std::find(at.begin(), at.end(), frame) != at.end()) out.push_back(std::move(shot));
  }
  return out;
}

// How many pixels of the band from `y0` to `y1` UI units down differ between the two frames.
uint32_t differing(const Shot& a, const Shot& b, const Look& look, float y0, float y1) {
  uint32_t n = 0;
  for (auto y = uint32_t(y0 * look.scale); y < std::min(a.size, uint32_t(y1 * look.scale)); ++y) {
    for (uint32_t x = 0; x < a.size; ++x) n += distance(a.at(x, y), b.at(x, y)) >= 12;
  }
  return n;
}

TEST(ScriptUiLayersPixels, ATooltipShowsOnlyWhereThePointerReachesItsButton) {
  constexpr uint32_t kSize = 320;
  constexpr int kNever = 1000;
  // Where the bubbles would be: under the scroll (the first button's, no room above it) and over the
  // third button (the hidden one's), both between the scroll's bottom and the third button's top.
  constexpr float kBandTop = 57, kBandBottom = 95;
  for (const Look& look : kLooks) {
    SCOPED_TRACE(std::string(look.theme) + " at " + std::to_string(look.scale));
    const Shot nowhere = rested(look, kNever, 200, 118, {40}, kSize)[0];  // beside the scroll, on nothing
    const Shot first = rested(look, kNever, 60, 30, {40}, kSize)[0];
    EXPECT_GT(differing(first, nowhere, look, kBandTop, kBandBottom), 200u) << "the first button's tip shows";
    const Shot hidden = rested(look, kNever, 60, 118, {40}, kSize)[0];
    EXPECT_EQ(differing(hidden, nowhere, look, kBandTop, kBandBottom), 0u)
        << "no tip for the button scrolled out of view under the pointer";

    // The first button's tip up, then the dialog: from the frame it opens, the tip is gone; the same
    // when it opens a second time, laid out before.
    const std::vector<int> at = {39, 40, 43, 89, 90, 93};
    const std::vector<Shot> under = rested(look, 40, 60, 30, at, kSize);
    const std::vector<Shot> bare = rested(look, 40, 200, 118, at, kSize);
    for (size_t i = 0; i < at.size(); i += 3) {
      SCOPED_TRACE("the dialog opening at frame " + std::to_string(at[i + 1]));
      EXPECT_GT(differing(under[i], bare[i], look, kBandTop, kBandBottom), 200u) << "the tip is up before the dialog";
      EXPECT_EQ(differing(under[i + 1], bare[i + 1], look, kBandTop, kBandBottom), 0u)
          << "the frame the dialog opens shows no tip";
      EXPECT_EQ(differing(under[i + 2], bare[i + 2], look, kBandTop, kBandBottom), 0u) << "nor a frame after it";
    }
  }
}

}  // namespace
}  // namespace quarlo::renderer::testing
