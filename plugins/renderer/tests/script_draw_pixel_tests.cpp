// The script's 2D drawing on real pixels: a game's sprites by cell, tinted and additive, a line's
// width and a text's glyphs, drawn by the renderer on the offscreen GPU. The script plugin shares the
// renderer's bus and frame record, updating before it as in the host.
#include <gtest/gtest.h>

#include <string>

#include "script_rig.h"

namespace quarlo::renderer::testing {
namespace {

constexpr uint32_t kScriptDrawPixelSize = 64;

// The game: a 2x2 texture (white, green / blue, red) drawn by cell, then a line and text.
const char* kScriptDrawPixelGame = R"(quarlo = require('quarlo')
local tex
return {
  load = function()
    tex = quarlo.assets.texture_from_pixels(2, 2, '\255\255\255\255\0\255\0\255\0\0\255\255\255\0\0\255')
  end,
  draw = function()
    quarlo.draw.clear({r = 0, g = 0, b = 0})
    quarlo.draw.sprite(tex, 0, 0, {cells = 2, cell = 1, w = 16, h = 16})
    quarlo.draw.sprite(tex, 16, 0, {cells = 2, cell = 0, w = 16, h = 16, tint = 0xff0000ff})
    quarlo.draw.rect(32, 0, 16, 16, {r = 0, g = 0, b = 1})
    quarlo.draw.sprite(tex, 32, 0, {cells = 2, cell = 0, w = 16, h = 16, tint = 0xff000080, blend = 'add'})
    quarlo.draw.line(0, 24, 64, 24, {width = 4})
    quarlo.draw.text('HH', 4, 40, {size = 16})
    quarlo.log.info('measured ' .. quarlo.draw.measure('HH', {size = 16}).x)
  end,
}
)";

TEST(ScriptDrawPixels, SpritesLineAndText) {
  ScriptRig s(kScriptDrawPixelGame, "quarlo_draw_px", kScriptDrawPixelSize);
  auto at = [&](const std::vector<uint8_t>& px, uint32_t x, uint32_t y) { return s.at(px, x, y); };
  std::vector<uint8_t> px;
  for (int i = 0; i < 4; ++i) px = s.frame();  // texture and glyph atlas answered by now
  EXPECT_EQ(at(px, 8, 8), (Rgba8{0, 255, 0, 255})) << "cell 1 is the top-right texel";
  EXPECT_EQ(at(px, 24, 8), (Rgba8{255, 0, 0, 255})) << "white tinted red";
  Rgba8 add = at(px, 40, 8);
  EXPECT_NEAR(add[0], 128, 2) << "half-alpha red added onto blue";
  EXPECT_EQ(add[2], 255);
  for (uint32_t y = 20; y < 30; ++y) {
    bool lit = at(px, 32, y)[0] > 200;
    EXPECT_EQ(lit, y >= 22 && y < 26) << "row " << y << ": a 4 px line centred on 24";
  }
  // Glyph pixels: some inside the measured box, none outside it.
  double width = 0;
  for (const std::string& m : s.log.messages())
    if (auto at = m.find("measured "); at != std::string::npos) width = std::stod(m.substr(at + 9));
  ASSERT_GT(width, 10);
  uint32_t inside = 0, outside = 0;
  for (uint32_t y = 32; y < kScriptDrawPixelSize; ++y)
    for (uint32_t x = 0; x < kScriptDrawPixelSize; ++x) {
      if (at(px, x, y)[0] < 40) continue;
      bool in = x >= 4 && x < 4 + width && y >= 40 && y < 56;
      (in ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 20u);
  EXPECT_EQ(outside, 0u);
}

// A batch of white sprites, each tinted one way: packed bytes, a table of its own, a with_alpha table
// made this frame, one table shared by two items, and at half alpha packed and as a table.
const char* kBatchTintGame = R"(quarlo = require('quarlo')
local tex
local shared = {r = 0.25, g = 0.5, b = 0.75}
return {
  load = function() tex = quarlo.assets.texture_from_pixels(1, 1, '\255\255\255\255') end,
  draw = function()
    quarlo.draw.clear({r = 0, g = 0, b = 0})
    quarlo.draw.sprites(tex, {
      {x = 0, y = 0, w = 8, h = 8, tint = 0x4080bfff},
      {x = 8, y = 0, w = 8, h = 8, tint = {r = 0.25, g = 0.5, b = 0.75}},
      {x = 16, y = 0, w = 8, h = 8, tint = quarlo.color.with_alpha({r = 0.25, g = 0.5, b = 0.75, a = 0.2}, 1)},
      {x = 24, y = 0, w = 8, h = 8, tint = shared},
      {x = 0, y = 8, w = 8, h = 8, tint = shared},
      {x = 8, y = 8, w = 8, h = 8, tint = 0xffffff80},
      {x = 16, y = 8, w = 8, h = 8, tint = {r = 1, g = 1, b = 1, a = 0.5}},
    })
  end,
}
)";

TEST(ScriptDrawPixels, BatchTintTablesDrawAsTheirPackedBytes) {
  ScriptRig s(kBatchTintGame, "quarlo_batch_tint_px", 32);
  std::vector<uint8_t> px;
  for (int i = 0; i < 3; ++i) px = s.frame();  // the texture answered by now
  Rgba8 packed = s.at(px, 4, 4);
  EXPECT_NEAR(packed[0], 64, 1);
  EXPECT_NEAR(packed[1], 128, 1);
  EXPECT_NEAR(packed[2], 191, 1);
  EXPECT_EQ(s.at(px, 12, 4), packed) << "a table of its own";
  EXPECT_EQ(s.at(px, 20, 4), packed) << "a with_alpha table";
  EXPECT_EQ(s.at(px, 28, 4), packed) << "a shared table";
  EXPECT_EQ(s.at(px, 4, 12), packed) << "the shared table again";
  Rgba8 half = s.at(px, 12, 12);
  EXPECT_NEAR(half[0], 128, 1) << "white at half alpha over black";
  EXPECT_EQ(s.at(px, 20, 12), half) << "0.5 packs to 128, as 0x80";
}

// A generated texture drawn every frame until the third, whose draw drops it and collects it at once.
const char* kDroppingGame = R"(quarlo = require('quarlo')
local tex, frame = nil, 0
return {
  load = function() tex = quarlo.assets.texture_from_pixels(1, 1, '\255\0\0\255') end,
  draw = function()
    frame = frame + 1
    quarlo.draw.clear({r = 0, g = 0, b = 0})
    if tex then quarlo.draw.sprite(tex, 0, 0, {w = 16, h = 16}) end
    if frame == 3 then
      tex = nil
      collectgarbage()
    end
  end,
}
)";

TEST(ScriptDrawPixels, ADroppedTextureIsDrawnInItsLastFrameThenFreed) {
  ScriptRig s(kDroppingGame, "quarlo_drop_px", 32);
  s.frame();  // the texture's answer arrives after this frame
  std::vector<uint8_t> px = s.frame();
  ASSERT_EQ(s.at(px, 8, 8), (Rgba8{255, 0, 0, 255}));
  size_t live = s.rig.state().textures.live_count();
  px = s.frame();
  EXPECT_EQ(s.at(px, 8, 8), (Rgba8{255, 0, 0, 255})) << "the frame that dropped it is drawn with it";
  EXPECT_EQ(s.rig.state().textures.live_count(), live - 1) << "freed at the dispatch point after that frame";
  px = s.frame();
  EXPECT_EQ(s.at(px, 8, 8), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(s.rig.state().textures.live_count(), live - 1);
}

}  // namespace
}  // namespace quarlo::renderer::testing
