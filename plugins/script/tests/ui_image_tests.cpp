// ui_image_tests.cpp: quarlo.ui.image sizes, atlas cells, fits and tints on answered and loading
// textures, read back through the element tree and the frame's image commands.
#include <gtest/gtest.h>

#include <cmath>

#include "ns/ui/image.h"
#include "quarlo/core/texture_codec.h"
#include "ui_driver.h"
#include "ui_probe.h"

namespace quarlo::script {
namespace {

using testing::UiDriver;

// A game drawing `quarlo.ui.image(tex, props)` with the globals a test sets; `wide` is a 64 x 32 px
// texture, `square` 32 x 32 px, `later` never answered.
class ImageGame {
 public:
  // `tex` is nil until a test sets it, and the guard keeps Game.ui from calling image before then,
  // so the frames run here record no image. The setup asks for the three textures at load,
  // wide.png first, and the texture number a node carries depends on that order.
  ImageGame()
      : d("if tex then quarlo.ui.image(tex, props) end",
          "wide = quarlo.assets.texture('wide.png')\nsquare = quarlo.assets.texture('square.png')\n"
          "later = quarlo.assets.texture('later.png')\n") {
    d.g.frame();
    answer("wide.png", 1, 64, 32);
    answer("square.png", 2, 32, 32);
    d.g.frame();
  }
  void answer(const char* name, uint32_t asset, uint32_t w, uint32_t h) {
    std::vector<uint8_t> bytes;
    // The answer names the file by its full path in the game's directory, not by the bare name the
    // script passed.
    std::string path = (d.g.dir().root() / name).string();
    // The 3 added to `asset` keeps the texture's handle distinct from the asset's own number:
    // wide.png is asset 1 and gets the handle {4, 1}, which an image command carries as 4 in the
    // high 32 bits and 1 in the low ones.
    encode_texture_ready(TextureReady{true, {asset + 3, 1}, {0, asset}, path, w, h}, bytes);
    d.g.publish("renderer.texture_ready", bytes);
  }
  // The node and the image commands of one frame of `tex` with `props`.
  UiNode show(const std::string& tex, const std::string& props) {
    // Both globals are replaced on each call, so no props are left from the case before. A bare
    // "ok:" means the chunk ran and returned nothing.
    EXPECT_EQ(d.eval("tex = " + tex + " props = " + props), "ok:");
    d.g.frame();
    return d.find("image", "");
  }
  UiDriver d;
};

TEST(UiImage, SizesCellsFitsAndTintsOfAnAnsweredTexture) {
  struct Case {
    const char* tex;
    const char* props;
    ui::Vec2 size;                    // the node's rect
    std::optional<ui::Rect> drawn;    // the image command's rect, relative to the node; none: no image
    // The part of the texture that is sampled, in 0..1. With cells = 4 the texture is a 4 x 4 grid
    // counted from 0 along the rows, so cell 5 is column 1, row 1, and spans 0.25 to 0.5 both
    // ways.
    ui::Vec2 uv_min{0, 0}, uv_max{1, 1};
    // Packed as 0xAABBGGRR, the reverse of the script's 0xRRGGBBAA: 0xFF000080 in a script is
    // 0x800000FF here. A table's channels are clamped to 0..1 first, so r = 0.5, g = 2, b = -1, a
    // = 0.5 gives the bytes 80, FF, 00, 80 and the tint 0x8000FF80.
    ui::Color tint = 0xFFFFFFFFu;
  };
  // A grid unit is 8 px, and a side left out follows the texture's proportions: h = 2 is 16 px, so
  // the 2:1 texture is 32 px wide. In a 32 x 16 box the square texture under 'cover' fills the
  // width and shows the middle half of its height, v 0.25 to 0.75; under 'contain' it shrinks to
  // 16 x 16 and is centred, x 8 to 24.
  const Case cases[] = {
      {"wide", "nil", {64, 32}, ui::Rect{{0, 0}, {64, 32}}},
      {"wide", "{h = 2}", {32, 16}, ui::Rect{{0, 0}, {32, 16}}},
      {"wide", "{w = 2}", {16, 8}, ui::Rect{{0, 0}, {16, 8}}},
      {"wide", "{cells = 4, cell = 5}", {16, 8}, ui::Rect{{0, 0}, {16, 8}}, {0.25f, 0.25f}, {0.5f, 0.5f}},
      {"wide", "{cell = 5}", {64, 32}, ui::Rect{{0, 0}, {64, 32}}},  // no cells: cell is not read
      {"wide", "{w = 0}", {96, 48}, ui::Rect{{0, 0}, {96, 48}}},    // the toolkit's 48 px default box
      {"square", "{w = 4, h = 2, fit = 'cover'}", {32, 16}, ui::Rect{{0, 0}, {32, 16}}, {0, 0.25f}, {1, 0.75f}},
      {"square", "{w = 4, h = 2, fit = 'contain'}", {32, 16}, ui::Rect{{8, 0}, {24, 16}}},
      {"square", "{w = 4, h = 2, fit = 'stretch'}", {32, 16}, ui::Rect{{0, 0}, {32, 16}}},
      {"wide", "{tint = 0xFF000080}", {64, 32}, ui::Rect{{0, 0}, {64, 32}}, {0, 0}, {1, 1}, 0x800000FFu},
      {"wide", "{tint = 4278190208.0}", {64, 32}, ui::Rect{{0, 0}, {64, 32}}, {0, 0}, {1, 1}, 0x800000FFu},
      {"wide", "{tint = {r = 1, g = 0, b = 0}}", {64, 32}, ui::Rect{{0, 0}, {64, 32}}, {0, 0}, {1, 1}, 0xFF0000FFu},
      {"wide", "{tint = {r = 0.5, g = 2, b = -1, a = 0.5}}", {64, 32}, ui::Rect{{0, 0}, {64, 32}}, {0, 0}, {1, 1},
       0x8000FF80u},
      // Fully transparent tints lay out and record, and draw nothing (the toolkit would draw 0 as white).
      {"wide", "{tint = 0}", {64, 32}, std::nullopt},
      {"wide", "{tint = 0xFFFFFF00}", {64, 32}, std::nullopt},
      {"wide", "{tint = {r = 1, g = 1, b = 1, a = 0}}", {64, 32}, std::nullopt},
  };
  ImageGame game;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tex) + " " + c.props);
    UiNode node = game.show(c.tex, c.props);
    EXPECT_FLOAT_EQ(node.rect.width(), c.size.x);
    EXPECT_FLOAT_EQ(node.rect.height(), c.size.y);
    // Checked ahead of the branch below: a node names its texture even when its tint draws
    // nothing.
    EXPECT_TRUE(node.texture.has_value());
    std::vector<ui::ImageCmd> images = game.d.images();
    if (!c.drawn) {
      EXPECT_TRUE(images.empty());
      continue;
    }
    // An assertion that leaves the test, since images[0] is read next.
    ASSERT_EQ(images.size(), 1u);
    const ui::ImageCmd& im = images[0];
    // All four edges are taken relative to the node's top left corner, so the table does not
    // depend on where the layout puts the node.
    EXPECT_FLOAT_EQ(im.rect.min.x - node.rect.min.x, c.drawn->min.x);
    EXPECT_FLOAT_EQ(im.rect.min.y - node.rect.min.y, c.drawn->min.y);
    EXPECT_FLOAT_EQ(im.rect.max.x - node.rect.min.x, c.drawn->max.x);
    EXPECT_FLOAT_EQ(im.rect.max.y - node.rect.min.y, c.drawn->max.y);
    EXPECT_FLOAT_EQ(im.uv_min.x, c.uv_min.x);
    EXPECT_FLOAT_EQ(im.uv_min.y, c.uv_min.y);
    EXPECT_FLOAT_EQ(im.uv_max.x, c.uv_max.x);
    EXPECT_FLOAT_EQ(im.uv_max.y, c.uv_max.y);
    EXPECT_EQ(im.tint, c.tint);
  }
}

TEST(UiImage, TheNodeCarriesTheTextureTheCellAndTheLabel) {
  ImageGame game;
  EXPECT_EQ(game.d.eval("tex = wide props = {cells = 2, cell = 3, label = 'Map', key = 'm'}"), "ok:");
  game.d.g.frame();
  UiNode node = game.d.find("image", "Map");
  // The node's value is the cell index as a number; 3 is the last cell of a 2 x 2 grid.
  EXPECT_EQ(node.value, NodeValue(3.0));
  EXPECT_EQ(node.key, std::optional<std::string>("m"));
  ASSERT_TRUE(node.texture.has_value());
  EXPECT_EQ(*node.texture, 1u);  // the first texture asked for
  ASSERT_EQ(game.d.images().size(), 1u);
  EXPECT_EQ(game.d.images()[0].texture, (uint64_t{4} << 32) | 1u);  // the renderer's handle of wide.png
}

TEST(UiImage, ALoadingTextureKeepsASixteenPixelPlaceAndDrawsNothing) {
  ImageGame game;
  // `{h = 2}` asks for 16 px of height, and the width is 16 as well, because the texture's
  // proportions are not known yet.
  for (const char* props : {"nil", "{h = 2}"}) {
    SCOPED_TRACE(props);
    UiNode node = game.show("later", props);
    EXPECT_FLOAT_EQ(node.rect.width(), 16);
    EXPECT_FLOAT_EQ(node.rect.height(), 16);
    EXPECT_TRUE(game.d.images().empty());
  }
  // The loop left `{h = 2}` in props, which would make the 40 x 20 texture 32 px wide; nil lets it
  // take its own size.
  game.d.eval("tex = later props = nil");
  game.answer("later.png", 3, 40, 20);
  game.d.g.frame();
  UiNode ready = game.d.find("image", "");
  EXPECT_FLOAT_EQ(ready.rect.width(), 40);
  EXPECT_EQ(game.d.images().size(), 1u);
}

TEST(UiImage, ArgumentAndPropsFaults) {
  // An expected text may be just a part of the message. The upper bound of cell is cells * cells -
  // 1, so 15 for cells = 4. The tints 2^32 and 0x100000000 are one past the largest colour, once
  // as a Lua float and once as an integer.
  const testing::UiErrorCase cases[] = {
      {"quarlo.ui.image(wide, {cells = 4, cell = 16})",
       "quarlo.ui.image: argument 2 (props) field cell expected an integer in 0..15, got 16"},
      {"quarlo.ui.image(wide, {cells = 4, cell = 1.5})", "field cell expected an integer in 0..15, got 1.5"},
      {"quarlo.ui.image(wide, {cells = 0})", "field cells expected an integer >= 1, got 0"},
      {"quarlo.ui.image(wide, {cells = 2.5})", "field cells expected an integer >= 1, got 2.5"},
      {"quarlo.ui.image(wide, {cells = 70000})", "field cells expected an integer >= 1, got 70000"},
      {"quarlo.ui.image(wide, {cells = 'four'})", "field cells expected number, got string"},
      {"quarlo.ui.image(wide, {tint = -1})",
       "field tint expected a Color or an integer 0x00000000..0xffffffff, got number"},
      {"quarlo.ui.image(wide, {tint = 2^32})",
       "field tint expected a Color or an integer 0x00000000..0xffffffff, got number"},
      {"quarlo.ui.image(wide, {tint = 0x100000000})",
       "field tint expected a Color or an integer 0x00000000..0xffffffff, got number"},
      {"quarlo.ui.image(wide, {tint = 1.5})",
       "field tint expected a Color or an integer 0x00000000..0xffffffff, got number"},
      {"quarlo.ui.image(wide, {tint = 'red'})",
       "field tint expected a Color or an integer 0x00000000..0xffffffff, got string"},
      {"quarlo.ui.image(wide, {tint = {r = 1, g = 1}})", "field tint.b expected number, got nil"},
      {"quarlo.ui.image(wide, {tint = {r = 1, g = 1, b = 1, a = 'x'}})", "field tint.a expected number, got string"},
      {"quarlo.ui.image(wide, {fit = 'fill'})", "field fit expected one of \"contain\", \"cover\", \"stretch\""},
      {"quarlo.ui.image(wide, {w = 0.3})", "field w expected a multiple of 0.5 grid units"},
      {"quarlo.ui.image(wide, {size = 2})", "unknown field \"size\""},
      {"quarlo.ui.image(quarlo.assets.sound('a.wav'))", "quarlo.ui.image: argument 1 (texture) expected Texture, got Sound"},
      {"quarlo.ui.image({})", "quarlo.ui.image: argument 1 (texture) expected Texture"},
  };
  ImageGame game;
  testing::expect_ui_errors(game.d.g, cases);
  // These arguments are valid; the call is refused because eval runs it outside Game.ui.
  EXPECT_NE(game.d.eval("quarlo.ui.image(wide)").find("called outside Game.ui"), std::string::npos);
}

TEST(UiImage, TintChannelsRoundHalvesAwayFromZero) {
  // Values below 0 clamp to 0. NaN needs an answer of its own, as converting it to an integer is
  // undefined in C++.
  EXPECT_EQ(unit_to_byte(0.5), 128);  // 127.5
  EXPECT_EQ(unit_to_byte(1.0), 255);
  EXPECT_EQ(unit_to_byte(-3), 0);
  EXPECT_EQ(unit_to_byte(std::nan("")), 0);
}

}  // namespace
}  // namespace quarlo::script
