// quarlo.draw.sprite, sprites, line and lines through a Lua game: every option reader's message, the
// commands pushed (size, grid uvs, anchor, tint bytes, blend), placeholders, and batch rollback.
#include <gtest/gtest.h>

#include <cmath>

#include "driven_game.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// Draws nothing by itself, so every command in the frame comes from a test's own eval. quarlo is
// global because each eval is a separate chunk.
const char* kSpriteLineGame = "quarlo = require('quarlo')\nreturn {}\n";

// Gives the live list, not a copy. A push can move its elements, so a reference to one command
// holds only until the next eval that draws; the tests take such references after their draws.
const std::vector<render::SpriteCmd>& sprites(DrivenGame& g) { return g.state().draw.frame.sprites; }

// A texture handle named `tex` whose entry is ready at w x h.
void ready_texture(DrivenGame& g, uint32_t w, uint32_t h) {
  // tex is left global for the evals that follow.
  ASSERT_EQ(g.eval("tex = quarlo.assets.texture('a.png')"), "ok:");
  // The call above has just added its entry, so the newest one belongs to tex. The fields are then
  // filled by hand and no image file is needed.
  AssetEntry& e = g.state().assets.back();
  e.state = AssetEntry::TextureReady;
  // A made-up handle, distinct from {0, 0}, which the tests below expect for white sprites and
  // lines.
  e.texture = {7, 1};
  // The size sets what later checks expect: without w and h a sprite takes the size of the
  // texture, or of one cell when cells is given.
  e.width = w;
  e.height = h;
}

struct ErrorCase {
  const char* call;
  const char* want;  // the message after "error: main.tl:1: "
};

// The frame must hold no sprites on entry, because the check at the end looks at the whole list
// and not at what the cases added.
void expect_errors(DrivenGame& g, std::span<const ErrorCase> cases) {
  // Gives the optional an empty list, which turns recording on and drops what was recorded before.
  // Without it the last check would read an empty optional.
  g.state().draw.drawn.emplace();
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(g.eval(c.call), std::string("error: main.tl:1: ") + c.want);
  }
  // Checked once after the loop, so a failure here does not say which case left something behind.
  EXPECT_TRUE(sprites(g).empty()) << "a failed call draws nothing";
  EXPECT_TRUE(g.state().draw.drawn->empty()) << "and records nothing";
}

TEST(Sprites, OptionMessages) {
  DrivenGame g(kSpriteLineGame);
  ready_texture(g, 64, 32);
  // Ranges are tried at their edge: cells = 3 makes 9 cells, so cell 9 is the first outside 0..8,
  // and cells = 4 makes 16, so 16 is refused. A colour's missing channel is named b for a single
  // sprite but tint.b for a batch item. With both r and a wrong in a tint table, a is named, so
  // alpha is read before the other channels.
  const ErrorCase cases[] = {
      {"quarlo.draw.sprite(tex, 0, 0, {tint = 4294967296})",
       "quarlo.draw.sprite: argument 4 (opts) field tint expected a Color or an integer 0x00000000..0xffffffff, got 4294967296"},
      {"quarlo.draw.sprite(tex, 0, 0, {tint = -1})",
       "quarlo.draw.sprite: argument 4 (opts) field tint expected a Color or an integer 0x00000000..0xffffffff, got -1"},
      {"quarlo.draw.sprite(tex, 0, 0, {tint = 1.5})",
       "quarlo.draw.sprite: argument 4 (opts) field tint expected a Color or an integer 0x00000000..0xffffffff, got 1.5"},
      {"quarlo.draw.sprite(tex, 0, 0, {tint = true})", "quarlo.draw.sprite: argument 4 (opts) field tint expected Color, got boolean"},
      {"quarlo.draw.sprite(tex, 0, 0, {tint = {r = 1, g = 0}})",
       "quarlo.draw.sprite: argument 4 (opts) field b expected number, got nil"},
      {"quarlo.draw.sprite(tex, 0, 0, {cells = 0})", "quarlo.draw.sprite: argument 4 (opts) field cells expected an integer >= 1, got 0"},
      {"quarlo.draw.sprite(tex, 0, 0, {cells = 1.5})", "quarlo.draw.sprite: argument 4 (opts) field cells expected an integer >= 1, got 1.5"},
      {"quarlo.draw.sprite(tex, 0, 0, {cells = 70000})", "quarlo.draw.sprite: argument 4 (opts) field cells expected an integer >= 1, got 70000"},
      {"quarlo.draw.sprite(tex, 0, 0, {cells = 'x'})", "quarlo.draw.sprite: argument 4 (opts) field cells expected number, got string"},
      {"quarlo.draw.sprite(tex, 0, 0, {cells = 3, cell = 9})",
       "quarlo.draw.sprite: argument 4 (opts) field cell expected an integer in 0..8, got 9"},
      {"quarlo.draw.sprite(tex, 0, 0, {anchor = 'Center'})",
       "quarlo.draw.sprite: argument 4 (opts) field anchor expected \"topleft\" or \"center\", got \"Center\""},
      {"quarlo.draw.sprite(tex, 0, 0, {anchor = 1})",
       "quarlo.draw.sprite: argument 4 (opts) field anchor expected \"topleft\" or \"center\", got number"},
      {"quarlo.draw.sprite(tex, 0, 0, {blend = 'screen'})",
       "quarlo.draw.sprite: argument 4 (opts) field blend expected \"alpha\" or \"add\", got \"screen\""},
      {"quarlo.draw.sprite(tex, 0, 0, {placeholder = 1})",
       "quarlo.draw.sprite: argument 4 (opts) field placeholder expected boolean, got number"},
      {"quarlo.draw.sprite(tex, 0, 0, {w = 'wide'})", "quarlo.draw.sprite: argument 4 (opts) field w expected number, got string"},
      {"quarlo.draw.sprite(tex, 0, 0, 5)", "quarlo.draw.sprite: argument 4 (opts) expected table, got number"},
      {"quarlo.draw.sprite(5, 0, 0)", "quarlo.draw.sprite: argument 1 (t) expected Texture, got number"},
      {"quarlo.draw.sprites(tex)", "quarlo.draw.sprites: argument 2 (batch) expected table, got nil"},
      {"quarlo.draw.sprites(tex, {}, {blend = 'screen'})",
       "quarlo.draw.sprites: argument 3 (opts) field blend expected \"alpha\" or \"add\", got \"screen\""},
      {"quarlo.draw.sprites(tex, {{x = 1, y = 1}, {x = 2, y = 2}, {y = 3}, {x = 4, y = 4}, {x = 5, y = 5}})",
       "quarlo.draw.sprites: argument 2 (batch) item 3 field x expected number, got nil"},
      {"quarlo.draw.sprites(tex, {5})", "quarlo.draw.sprites: argument 2 (batch) item 1 expected SpriteItem, got number"},
      {"quarlo.draw.sprites(tex, {{x = 1, y = 1, tint = {r = 1, g = 0}}})",
       "quarlo.draw.sprites: argument 2 (batch) item 1 field tint.b expected number, got nil"},
      {"quarlo.draw.sprites(tex, {{x = 1, y = 1, tint = {r = 'x', g = 0, b = 0, a = 'y'}}})",
       "quarlo.draw.sprites: argument 2 (batch) item 1 field tint.a expected number, got string"},
      {"quarlo.draw.sprites(tex, {{x = 1, y = 1, tint = 'red'}})",
       "quarlo.draw.sprites: argument 2 (batch) item 1 field tint expected a Color or an integer 0x00000000..0xffffffff, got string"},
      {"quarlo.draw.sprites(tex, {{x = 1, y = 1}, {x = 1, y = 1, cell = 16}}, {cells = 4})",
       "quarlo.draw.sprites: argument 2 (batch) item 2 field cell expected an integer in 0..15, got 16"},
      {"quarlo.draw.sprites(tex, {{x = 1, y = 1, cell = 'a'}}, {cells = 4})",
       "quarlo.draw.sprites: argument 2 (batch) item 1 field cell expected number, got string"},
      {"quarlo.draw.sprites(tex, {{x = 1, y = 1, anchor = 'Center'}})",
       "quarlo.draw.sprites: argument 2 (batch) item 1 field anchor expected \"topleft\" or \"center\", got \"Center\""},
      // With several wrong fields the first in the order x, y, w, h, rotation, cell, tint, anchor is named.
      {"quarlo.draw.sprites(tex, {{x = 'a', y = 1, rotation = 'b', tint = 'c', anchor = 2}})",
       "quarlo.draw.sprites: argument 2 (batch) item 1 field x expected number, got string"},
      {"quarlo.draw.sprites(tex, {{x = 1, y = 1, rotation = 'b', tint = 'c', anchor = 2}})",
       "quarlo.draw.sprites: argument 2 (batch) item 1 field rotation expected number, got string"},
      {"quarlo.draw.sprites(tex, {{x = 1, y = 1, h = {}, tint = 'c'}})",
       "quarlo.draw.sprites: argument 2 (batch) item 1 field h expected number, got table"},
  };
  expect_errors(g, cases);
}

TEST(Sprites, Commands) {
  DrivenGame g(kSpriteLineGame);
  ready_texture(g, 64, 32);
  // All five draws go into one frame, and the checks below pick them out by their position in this
  // list.
  ASSERT_EQ(g.eval("quarlo.draw.sprite(tex, 10, 20, {cells = 2})\n"
                   "quarlo.draw.sprite(tex, 10, 20, {cells = 2, cell = 3, tint = 0xffffff80, blend = 'add'})\n"
                   "quarlo.draw.sprite(tex, 100, 100, {w = 20, h = 10, anchor = 'center', rotation = math.pi / 2})\n"
                   "quarlo.draw.sprite(tex, 0, 0, {cell = 'x', tint = 255.0})\n"
                   "quarlo.draw.sprite(tex, 0, 0, {tint = {r = 2, g = -1, b = 0.5}})"),
            "ok:");
  // An assertion and not an expectation, since the lines below index up to 4.
  ASSERT_EQ(sprites(g).size(), 5u);
  const render::SpriteCmd& c0 = sprites(g)[0];
  EXPECT_EQ(c0.texture, (TextureHandle{7, 1}));
  // Two cells a side on a 64 x 32 texture make each cell 32 x 16, and in texture coordinates half
  // of each axis.
  EXPECT_EQ(c0.dest, (render::RectF{10, 20, 32, 16})) << "one cell's size by default";
  EXPECT_EQ(c0.uv_origin, (math::Vec2{0, 0}));
  EXPECT_EQ(c0.uv_size, (math::Vec2{0.5f, 0.5f}));
  EXPECT_EQ(c0.transformed, 1);
  const render::SpriteCmd& c1 = sprites(g)[1];
  // Cells count along rows from 0: with two a side, cell 3 is column 3 % 2 = 1 and row 3 / 2 = 1,
  // so its origin is (0.5, 0.5).
  EXPECT_EQ(c1.uv_origin, (math::Vec2{0.5f, 0.5f}));
  // Packed colours are read as red, green, blue, alpha from the top byte down, so the low byte
  // 0x80 is an alpha of 128.
  EXPECT_EQ(c1.tint, (render::Rgba8{255, 255, 255, 128}));
  EXPECT_EQ(c1.additive, 1);
  const render::SpriteCmd& c2 = sprites(g)[2];
  // The centre anchor moves the box back by half its size: 100 - 20 / 2 = 90 and 100 - 10 / 2 =
  // 95. The box is stored unrotated; the angle and the pivot, given as a fraction of the box, are
  // kept beside it.
  EXPECT_EQ(c2.dest, (render::RectF{90, 95, 20, 10}));
  EXPECT_EQ(c2.pivot, (math::Vec2{0.5f, 0.5f}));
  EXPECT_FLOAT_EQ(c2.rotation, 3.14159265f / 2);
  const render::SpriteCmd& c3 = sprites(g)[3];
  // A cell of 'x' would be a type error if it were read, so the "ok:" above is part of this check.
  // Without cells the whole 64 x 32 texture is drawn.
  EXPECT_EQ(c3.dest, (render::RectF{0, 0, 64, 32})) << "cell is not read without cells";
  EXPECT_EQ(c3.tint, (render::Rgba8{0, 0, 0, 255})) << "255.0 is the integer 255";
  // r = 2 is held to 255 and g = -1 to 0; b = 0.5 gives 127.5, which rounds to 128; the missing
  // alpha counts as 1.
  EXPECT_EQ(sprites(g)[4].tint, (render::Rgba8{255, 0, 128, 255})) << "channels clamp only when packed";
}

TEST(Sprites, PlaceholdersAndFailedTextures) {
  DrivenGame g(kSpriteLineGame);
  g.state().draw.drawn.emplace();
  // The entry is left as the call made it, so tex is still loading. Neither 5 nor {} is a valid
  // item, so the batch call would raise an error if it looked at its items.
  ASSERT_EQ(g.eval("tex = quarlo.assets.texture('loading.png')\n"
                   "quarlo.draw.sprite(tex, 0, 0)\n"
                   "quarlo.draw.sprite(tex, 0, 0, {placeholder = false})\n"
                   "quarlo.draw.sprites(tex, {5, {}}, {placeholder = false})"),
            "ok:")
      << "a loading texture with placeholder false reads no items";
  ASSERT_EQ(sprites(g).size(), 1u);
  // With no known size the sprite is drawn 16 x 16.
  EXPECT_EQ(sprites(g)[0].dest, (render::RectF{0, 0, 16, 16}));
  EXPECT_EQ(sprites(g)[0].texture, (TextureHandle{0, 0})) << "drawn white";
  // The two skipped calls are not recorded either, so the record matches what was drawn.
  EXPECT_EQ(g.state().draw.drawn->size(), 1u);
  // Moves the same entry from loading to failed; the global tex still refers to it.
  g.state().assets.back().state = AssetEntry::Failed;
  ASSERT_EQ(g.eval("quarlo.draw.sprite(tex, 0, 0, {placeholder = false})"), "ok:");
  ASSERT_EQ(sprites(g).size(), 2u) << "a failed texture is never skipped";
  EXPECT_EQ(sprites(g)[1].dest, (render::RectF{0, 0, 16, 16}));
}

TEST(Sprites, BatchItemsAndRollback) {
  DrivenGame g(kSpriteLineGame);
  ready_texture(g, 64, 64);
  g.state().draw.drawn.emplace();
  // A rect is pushed into the same sprite list, so it takes index 0 and the two batch items follow
  // at 1 and 2. The empty batch is accepted and adds nothing.
  ASSERT_EQ(g.eval("quarlo.draw.rect(0, 0, 1, 1, {r = 1, g = 1, b = 1})\n"
                   "quarlo.draw.sprites(tex, {{x = 1, y = 2, cell = 5, tint = 0xff0000ff}, {x = 3, y = 4, w = 8, anchor = 'center'}}, {cells = 4})\n"
                   "quarlo.draw.sprites(tex, {})"),
            "ok:");
  ASSERT_EQ(sprites(g).size(), 3u);
  EXPECT_EQ(sprites(g)[1].dest, (render::RectF{1, 2, 16, 16}));
  // With four cells a side, cell 5 is column 1 and row 1, each a quarter of the texture in.
  EXPECT_EQ(sprites(g)[1].uv_origin, (math::Vec2{0.25f, 0.25f}));
  EXPECT_EQ(sprites(g)[1].tint, (render::Rgba8{255, 0, 0, 255}));
  // w = 8 is given and h falls back to the cell's 16. Half of each is taken off for the centre: 3
  // - 4 = -1 and 4 - 8 = -4.
  EXPECT_EQ(sprites(g)[2].dest, (render::RectF{-1, -4, 8, 16}));
  EXPECT_EQ(sprites(g)[2].uv_origin, (math::Vec2{0, 0})) << "cell 0 by default";
  EXPECT_EQ(sprites(g)[2].tint, render::opaque_white8) << "white by default";
  ASSERT_EQ(g.state().draw.drawn->size(), 3u);
  // std::get throws unless the record is a DrawnSprite. Index 2 is the batch's second item, after
  // the rect and the first item.
  const auto& rec = std::get<DrawnSprite>((*g.state().draw.drawn)[2]);
  EXPECT_EQ(rec.x, 3) << "recorded as passed, before the anchor";
  // The cell is recorded even though the item left it out, because the batch was given cells.
  EXPECT_EQ(rec.cell, std::optional<uint32_t>(0));
  // Two good items stand before the wrong one, so the counts below show that their commands and
  // their records are taken back as well.
  EXPECT_NE(g.eval("quarlo.draw.sprites(tex, {{x = 1, y = 1}, {x = 1, y = 1}, {y = 1}})"), "ok:");
  EXPECT_EQ(sprites(g).size(), 3u) << "nothing of the failed batch stays";
  EXPECT_EQ(g.state().draw.drawn->size(), 3u);
  EXPECT_EQ(g.eval("quarlo.draw.sprite(tex, 1, 2) quarlo.draw.rect(0, 0, 1, 1, {r = 1, g = 1, b = 1})"), "ok:");
  // Sprites and rects share one run of seq numbers, so two draws in a row get neighbouring values
  // whichever function pushed them, here just after a failed batch.
  EXPECT_EQ(sprites(g).back().seq, sprites(g)[sprites(g).size() - 2].seq + 1);
  // A batch's packed tints keep their bytes in order, red first, as an integer or a whole float.
  EXPECT_EQ(g.eval("quarlo.draw.sprites(tex, {{x = 0, y = 0, tint = 0x11223344}, {x = 0, y = 0, tint = 4278190335.0}})"),
            "ok:");
  EXPECT_EQ(sprites(g)[sprites(g).size() - 2].tint, (render::Rgba8{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(sprites(g).back().tint, (render::Rgba8{255, 0, 0, 255}));
  // Tint tables shared by several items, and another table between them, each give their own colour
  // (recorded too); a wrong shared table fails at the first item holding it.
  EXPECT_EQ(g.eval("local red, blue = {r = 1, g = 0, b = 0}, {r = 0, g = 0, b = 1, a = 0.5}\n"
                   "quarlo.draw.sprites(tex, {{x = 0, y = 0, tint = red}, {x = 0, y = 0, tint = red},\n"
                   "  {x = 0, y = 0, tint = blue}, {x = 0, y = 0, tint = 0x00ff00ff}, {x = 0, y = 0, tint = red}})"),
            "ok:");
  const render::Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 128}, green{0, 255, 0, 255};
  std::vector<render::Rgba8> tints;
  // Counts back from the end because the commands of the earlier evals are still in the list.
  for (size_t i = sprites(g).size() - 5; i < sprites(g).size(); ++i) tints.push_back(sprites(g)[i].tint);
  EXPECT_EQ(tints, (std::vector<render::Rgba8>{red, red, blue, green, red}));
  // The record keeps the colour as float channels, where the command holds bytes; red's missing
  // alpha is recorded as 1.
  EXPECT_EQ(std::get<DrawnSprite>(g.state().draw.drawn->back()).color, (render::Rgba{1, 0, 0, 1}));
  // The call is on the second line of the chunk, hence main.tl:2. Items 2 and 3 both hold bad, and
  // the lower number is the one named.
  EXPECT_EQ(g.eval("local bad = {r = 1, g = 0}\n"
                   "quarlo.draw.sprites(tex, {{x = 0, y = 0}, {x = 0, y = 0, tint = bad}, {x = 0, y = 0, tint = bad}})"),
            "error: main.tl:2: quarlo.draw.sprites: argument 2 (batch) item 2 field tint.b expected number, got nil");
}

// A batch longer than the items it fetches at a time: every item drawn in order with its own tint
// (none, packed, a table of its own, one table shared along the batch), and a wrong item far in
// failing alone with its number, leaving nothing drawn.
TEST(Sprites, LongBatches) {
  DrivenGame g(kSpriteLineGame);
  ready_texture(g, 16, 16);
  g.state().draw.drawn.emplace();
  // batch is global so that the error cases further down can alter it. i % 4 picks the tint: 0
  // none, 1 packed, 2 a new table for that item, 3 the one table shared by each such item.
  ASSERT_EQ(g.eval("local shared = {r = 0, g = 1, b = 0, a = 0.5}\n"
                   "batch = {}\n"
                   "for i = 1, 70 do\n"
                   "  local tints = {nil, 0x10203040 + i, {r = i / 70, g = 0, b = 1}, shared}\n"
                   "  batch[i] = {x = i, y = 0, tint = tints[i % 4 + 1]}\n"
                   "end\n"
                   "quarlo.draw.sprites(tex, batch)"),
            "ok:");
  ASSERT_EQ(sprites(g).size(), 70u);
  for (int i = 1; i <= 70; ++i) {
    SCOPED_TRACE(i);
    // Lua counts items from 1 and the vector from 0.
    const render::SpriteCmd& c = sprites(g)[static_cast<size_t>(i - 1)];
    EXPECT_EQ(c.dest.x, static_cast<float>(i));
    // Follows the channel through the same steps: i / 70 as a double, narrowed to float, times
    // 255, rounded. For i = 2 that is 7.29, so 7; for i = 70 it is 255.
    const uint8_t own = static_cast<uint8_t>(std::lround(static_cast<float>(i / 70.0) * 255.0f));
    // Adding i changes the alpha byte alone, as 0x40 + 70 still fits in a byte. Item 5 has 5 % 4 =
    // 1 and so expects alpha 0x45.
    const render::Rgba8 want[] = {render::opaque_white8, {0x10, 0x20, 0x30, static_cast<uint8_t>(0x40 + i)},
                                  {own, 0, 255, 255}, {0, 255, 0, 128}};
    EXPECT_EQ(c.tint, want[i % 4]);
  }
  EXPECT_EQ(g.state().draw.drawn->size(), 70u);
  g.state().draw.drawn->clear();
  // expect_errors wants a frame without sprites, so the 70 good commands have to go first.
  g.state().draw.frame.reset();
  // The cases build on each other: each one first repairs what the case before it broke, then
  // breaks something else, so their order matters. Item 3 holds the shared table, so setting its g
  // to 'x' breaks every item using that table and 3 is the first of them. In the last case 69 good
  // items come before the failure, and none of them may stay.
  const ErrorCase cases[] = {
      {"batch[37] = 5 quarlo.draw.sprites(tex, batch)",
       "quarlo.draw.sprites: argument 2 (batch) item 37 expected SpriteItem, got number"},
      {"batch[37] = {x = 1, y = 1} batch[20].tint = {r = 1} quarlo.draw.sprites(tex, batch)",
       "quarlo.draw.sprites: argument 2 (batch) item 20 field tint.g expected number, got nil"},
      {"batch[20].tint = nil batch[3].tint.g = 'x' quarlo.draw.sprites(tex, batch)",
       "quarlo.draw.sprites: argument 2 (batch) item 3 field tint.g expected number, got string"},
      {"batch[3].tint.g = 1 batch[70].y = nil quarlo.draw.sprites(tex, batch)",
       "quarlo.draw.sprites: argument 2 (batch) item 70 field y expected number, got nil"},
  };
  expect_errors(g, cases);
}

TEST(Lines, Messages) {
  DrivenGame g(kSpriteLineGame);
  // Argument 5 has two forms, and the message shows which was taken: {r = 1, g = 0} counts as a
  // colour and is reported as (c), with the width in argument 6, while other tables are read as
  // (opts). Infinity and NaN are refused with the same words as a negative width. For {a = true}
  // the alpha is named although r, g and b are missing too. A hole in a batch is reported as an
  // item that is nil; the batch does not end there.
  const ErrorCase cases[] = {
      {"quarlo.draw.line(0, 0, 1, 1, 0xff0000ff)", "quarlo.draw.line: argument 5 (opts) expected LineOpts, got number"},
      {"quarlo.draw.line(0, 0, 1, 1, {width = -1})", "quarlo.draw.line: argument 5 (opts) field width expected a number >= 0, got -1"},
      {"quarlo.draw.line(0, 0, 1, 1, {width = math.huge})",
       "quarlo.draw.line: argument 5 (opts) field width expected a number >= 0, got inf"},
      {"quarlo.draw.line(0, 0, 1, 1, {width = 0/0})", "quarlo.draw.line: argument 5 (opts) field width expected a number >= 0, got NaN"},
      {"quarlo.draw.line(0, 0, 1, 1, {color = {r = 1}})",
       "quarlo.draw.line: argument 5 (opts) field color.g expected number, got nil"},
      {"quarlo.draw.line(0, 0, 1, 1, {color = {a = true}})",
       "quarlo.draw.line: argument 5 (opts) field color.a expected number, got boolean"},
      {"quarlo.draw.line(0, 0, 1, 1, {blend = 'screen'})",
       "quarlo.draw.line: argument 5 (opts) field blend expected \"alpha\" or \"add\", got \"screen\""},
      {"quarlo.draw.line(0, 0, 1, 1, {r = 1, g = 0}, 2)", "quarlo.draw.line: argument 5 (c) field b expected number, got nil"},
      {"quarlo.draw.line(0, 0, 1, 1, {r = 1, g = 0, b = 0}, 'thick')",
       "quarlo.draw.line: argument 6 (width) expected number, got string"},
      {"quarlo.draw.lines()", "quarlo.draw.lines: argument 1 (batch) expected table, got nil"},
      {"quarlo.draw.lines({{x1 = 0, y1 = 0, x2 = 1, y2 = 1, color = 1.5}})",
       "quarlo.draw.lines: argument 1 (batch) item 1 field color expected a Color or an integer 0x00000000..0xffffffff, got 1.5"},
      {"quarlo.draw.lines({{x1 = 0, y1 = 0, x2 = 1, y2 = 1}, {x1 = 0, y1 = 0, x2 = 1, y2 = 1}, {x1 = 0, y1 = 0, y2 = 1}, "
       "{x1 = 0, y1 = 0, x2 = 1, y2 = 1}, {x1 = 0, y1 = 0, x2 = 1, y2 = 1}})",
       "quarlo.draw.lines: argument 1 (batch) item 3 field x2 expected number, got nil"},
      {"quarlo.draw.lines({{x1 = 0, y1 = 0, x2 = 1, y2 = 1}, nil, {x1 = 0, y1 = 0, x2 = 1, y2 = 1}})",
       "quarlo.draw.lines: argument 1 (batch) item 2 expected LineItem, got nil"},
  };
  expect_errors(g, cases);
}

TEST(Lines, Forms) {
  DrivenGame g(kSpriteLineGame);
  g.state().draw.drawn.emplace();
  ASSERT_EQ(g.eval("quarlo.draw.line(10, 10, 20, 10)\n"
                   "quarlo.draw.line(0, 0, 0, 6, {r = 1, g = 0, b = 0})\n"
                   "quarlo.draw.line(0, 0, 3, 4, {width = 2, color = 0x00ff00ff, blend = 'add'})\n"
                   "quarlo.draw.line(0, 0, 1, 1, {r = 1, g = 1, b = 1}, -3)\n"
                   "quarlo.draw.line(5, 5, 5, 5)\n"
                   "quarlo.draw.line(0, 0, 1, 1, {width = 0})\n"
                   "quarlo.draw.lines({{x1 = 0, y1 = 0, x2 = 4, y2 = 0}, {x1 = 0, y1 = 0, x2 = 4, y2 = 0, color = 4294967295}},"
                   " {width = 3, color = {r = 0, g = 0, b = 1}})\n"
                   "quarlo.draw.lines({})"),
            "ok:");
  // The first three lines and both batch items are drawn. The other three calls draw nothing but
  // are recorded, which makes 8 records. A width of -3 is accepted in the older form, while the
  // options form raises an error for a negative width.
  ASSERT_EQ(sprites(g).size(), 5u) << "zero length, zero width and a negative old-form width draw nothing";
  EXPECT_EQ(g.state().draw.drawn->size(), 8u) << "but every segment is recorded";
  const render::SpriteCmd& a = sprites(g)[0];
  // A line is a sprite as long as the segment and as high as the width, 1 by default. Centred on y
  // = 10 it starts at 9.5.
  EXPECT_EQ(a.dest, (render::RectF{10, 9.5f, 10, 1}));
  EXPECT_EQ(a.texture, (TextureHandle{0, 0}));
  EXPECT_EQ(a.tint, render::opaque_white8);
  EXPECT_FLOAT_EQ(a.rotation, 0);
  EXPECT_EQ(sprites(g)[1].tint, (render::Rgba8{255, 0, 0, 255})) << "the older form";
  // From (0, 0) to (0, 6) the line points straight along y, a quarter turn.
  EXPECT_FLOAT_EQ(sprites(g)[1].rotation, std::atan2(6.0f, 0.0f));
  const render::SpriteCmd& c = sprites(g)[2];
  // From (0, 0) to (3, 4) the length is 5 and the middle (1.5, 2). A 5 x 2 box around that middle
  // starts at (1.5 - 2.5, 2 - 1) = (-1, 1), and the rotation then turns it onto the segment.
  EXPECT_EQ(c.dest, (render::RectF{-1, 1, 5, 2}));
  EXPECT_EQ(c.tint, (render::Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(c.additive, 1);
  EXPECT_EQ(sprites(g)[3].tint, (render::Rgba8{0, 0, 255, 255})) << "the batch's colour";
  EXPECT_EQ(sprites(g)[3].dest.h, 3);
  // The item's own colour wins over the blue given for the batch.
  EXPECT_EQ(sprites(g)[4].tint, render::opaque_white8);
}

TEST(Lines, WidthStaysInPixelsUnderZoom) {
  DrivenGame g(kSpriteLineGame);
  g.state().window.view_size = {200, 100};
  // Both lines ask for a width of 2 pixels. At zoom 4 the stored height is 2 / 4 = 0.5, which the
  // zoom brings back to 2; the second camera's zoom of -1 must neither flip the width nor divide
  // by it.
  ASSERT_EQ(g.eval("quarlo.draw.camera(0, 0, 4) quarlo.draw.line(0, 0, 10, 0, {width = 2})\n"
                   "quarlo.draw.camera(0, 0, -1) quarlo.draw.line(0, 0, 10, 0, {width = 2})"),
            "ok:");
  ASSERT_EQ(sprites(g).size(), 2u);
  EXPECT_EQ(sprites(g)[0].dest.h, 0.5f) << "world units under the frame camera; the renderer scales by 4";
  EXPECT_EQ(sprites(g)[0].transformed, 0);
  EXPECT_EQ(sprites(g)[1].dest.h, 2) << "a zoom <= 0 counts as 1";
  // The first line is left for the renderer to transform, the second is marked as transformed
  // already, so the two stored heights are in different units.
  EXPECT_EQ(sprites(g)[1].transformed, 1);
}

}  // namespace
}  // namespace quarlo::script
