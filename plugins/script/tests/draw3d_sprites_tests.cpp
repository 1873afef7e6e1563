// quarlo.draw3d.sprite, sprites, decal and decals through a Lua game: the records they append, every
// reader's message, batch rollback, and the sprite view memory across frames.
#include <gtest/gtest.h>

#include <numbers>

#include "driven_game.h"
#include "quarlo/core/texture_codec.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// Runs Lua snippets in a game without callbacks and reads back the billboards, decals and view
// notes they leave in the state. Snippets run through eval append to the current frame, so the
// indices in a test count up from one eval to the next until a frame clears the lists. The texture
// helper runs frames itself and therefore comes before the records that a test wants to keep. View
// memory passes from one frame to the next, so its test uses a second game that draws from its own
// draw callback.
const char* kDraw3dSpritesGame = "quarlo = require('quarlo')\nreturn {}\n";

render::World3dFrame& world(DrivenGame& g) { return g.state().draw.frame.world3d; }

// t: a 64 x 128 texture answered by the renderer as id (4, 1).
void load_tall_texture(DrivenGame& g) {
  // The first frame runs after the request and before the answer, and the last one lets the answer
  // take effect. The answer names the file by its full path under the game's directory. At 64 by
  // 128 the texture is twice as high as wide, which is the aspect of 2 behind the heights expected
  // below.
  ASSERT_EQ(g.eval("t = quarlo.assets.texture('tall.png')"), "ok:");
  g.frame();
  std::vector<uint8_t> bytes;
  std::string path = (g.dir().root() / "tall.png").string();
  encode_texture_ready(TextureReady{true, {4, 1}, {0, 1}, path, 64, 128}, bytes);
  g.publish("renderer.texture_ready", bytes);
  g.frame();
}

TEST(Draw3dSprites, DefaultsAndTextureAspect) {
  DrivenGame g(kDraw3dSpritesGame);
  // No size is known for this texture yet, so there is no aspect to apply and the sprite is
  // square.
  ASSERT_EQ(g.eval("loading = quarlo.assets.texture('later.png') quarlo.draw3d.sprite(loading, 0, 0, 0)"), "ok:");
  ASSERT_EQ(world(g).billboards.size(), 1u);
  const render::Billboard& early = world(g).billboards[0];
  EXPECT_EQ(early.texture, (TextureHandle{0, 0})) << "still loading";
  EXPECT_EQ(early.w, 1);
  EXPECT_EQ(early.h, 1) << "h defaults to w while the texture loads";

  // The frames in here clear the first sprite, so the next one is at index 0 again and `early`
  // must not be read any more.
  load_tall_texture(g);
  ASSERT_EQ(g.eval("quarlo.draw3d.sprite(t, 0, 0, 0)"), "ok:");
  ASSERT_EQ(world(g).billboards.size(), 1u);
  const render::Billboard& b = world(g).billboards[0];
  EXPECT_EQ(b.texture, (TextureHandle{4, 1}));
  EXPECT_EQ(b.w, 1);
  // The height follows from the width and the texture: 1 * 128 / 64 = 2.
  EXPECT_EQ(b.h, 2);
  EXPECT_EQ(b.tint, (render::Rgba{1, 1, 1, 1}));
  EXPECT_EQ(b.cells, 1u);
  EXPECT_EQ(b.cell, 0u);
  EXPECT_EQ(b.rotations, 1u);
  EXPECT_EQ(b.angle, 0);
  EXPECT_EQ(b.emissive, 0);
  EXPECT_EQ(b.light, 1);
  EXPECT_EQ(b.blend, 0) << "cutout";
  EXPECT_FALSE(b.held_view);

  // Whole numbers written as floats, such as 8.0 and 3.0, are accepted where an integer is wanted.
  // The packed tint has its alpha in the lowest byte, so 0x80 becomes 128 / 255.
  ASSERT_EQ(g.eval("quarlo.draw3d.sprite(t, 1, 2, 3, {tint = 0xff000080, rotations = 8.0, cells = 3, cell = 1,"
                   " blend = 'add', emissive = 2, light = 0.5, angle = 1, w = 2, id = 3.0})"),
            "ok:");
  const render::Billboard& o = world(g).billboards[1];
  EXPECT_EQ(o.tint, (render::Rgba{1, 0, 0, 128.0f / 255}));
  EXPECT_EQ(o.rotations, 8u);
  EXPECT_EQ(o.cells, 3u);
  EXPECT_EQ(o.cell, 1u);
  // The blend modes are stored as numbers: 0 for cutout, 1 for alpha and 2 for add.
  EXPECT_EQ(o.blend, 2);
  EXPECT_EQ(o.h, 4) << "w times the aspect";
  EXPECT_EQ(o.z, 3);
  ASSERT_EQ(g.eval("quarlo.draw3d.sprite(t, 0, 0, 0, {tint = {r = 0.5, g = 0.5, b = 0.5}})"), "ok:");
  // The colour channels are converted from sRGB to linear, which turns 0.5 into about 0.214. Alpha
  // is not converted, as the 128 / 255 above shows.
  EXPECT_NEAR(world(g).billboards[2].tint[0], 0.214f, 0.001f);
  EXPECT_EQ(world(g).billboards[2].tint[3], 1);
  EXPECT_EQ(g.state().sprite_views.note_count(), 1u) << "only the sprite with an id is noted";
}

TEST(Draw3dSprites, DecalsDefaultToAlpha) {
  DrivenGame g(kDraw3dSpritesGame);
  // The second normal is tiny but not zero, and it is accepted and stored as given, without being
  // scaled to length 1. The third decal uses cell 3, the last one in a grid of 2 x 2.
  ASSERT_EQ(g.eval("w = quarlo.assets.white"
                   " quarlo.draw3d.decal(w, 1, 2, 3, 0, 0, 1)"
                   " quarlo.draw3d.decal(w, 0, 0, 0, 0, -0, 1e-9, {blend = 'cutout', rotations = 8, cells = 1, cell = 0})"
                   " quarlo.draw3d.decal(w, 0, 0, 0, -1, 0, 0, {blend = 'add', cells = 2, cell = 3, w = 2, h = 1})"),
            "ok:");
  ASSERT_EQ(world(g).decals.size(), 3u);
  const render::Decal& d = world(g).decals[0];
  EXPECT_EQ(d.w, 0.25f);
  EXPECT_EQ(d.blend, 1);
  EXPECT_EQ(d.nz, 1);
  EXPECT_EQ(world(g).decals[1].blend, 1) << "a cutout decal draws as alpha; rotations do not apply";
  EXPECT_EQ(world(g).decals[1].nz, 1e-9f);
  EXPECT_EQ(world(g).decals[2].blend, 2);
  EXPECT_EQ(world(g).decals[2].cell, 3u);
  EXPECT_EQ(world(g).decals[2].h, 1);
}

TEST(Draw3dSprites, ReaderErrors) {
  DrivenGame g(kDraw3dSpritesGame);
  ASSERT_EQ(g.eval("w = quarlo.assets.white s = quarlo.assets.sound('a.wav')"), "ok:");
  // With rotations = 8 a sprite uses eight cells in a row starting at its cell. A grid of 3 x 3
  // has 9, so the cell may be 0 or 1, and a grid of 2 x 2 has too few. In a batch, a wrong type in
  // the opts is reported against argument 3, but a range is checked per item and reported against
  // argument 2.
  struct Case {
    const char* call;
    const char* want;
  } cases[] = {
      {"quarlo.draw3d.sprite(3, 0, 0, 0)", "argument 1 (t) expected Material or Texture, got number"},
      {"quarlo.draw3d.sprite(s, 0, 0, 0)", "argument 1 (t) expected Material or Texture, got Sound"},
      {"quarlo.draw3d.sprite(w, 0, 'a', 0)", "argument 3 (y) expected number, got string"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, 5)", "argument 5 (opts) expected table, got number"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {rotations = 8, cells = 2})",
       "argument 5 (opts) field rotations = 8 needs a grid of at least 8 cells (cells >= 3), got cells = 2"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {rotations = 8, cells = 3, cell = 2})",
       "argument 5 (opts) field cell expected an integer in 0..1 (8 rotations from it in 3 x 3 cells), got 2"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {cells = 4, cell = 16})",
       "argument 5 (opts) field cell expected an integer in 0..15, got 16"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {cells = 0})", "argument 5 (opts) field cells expected an integer >= 1, got 0"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {cells = 2.5})", "argument 5 (opts) field cells expected an integer >= 1, got 2.5"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {cells = 70000})",
       "argument 5 (opts) field cells expected an integer >= 1, got 70000"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {rotations = 4})", "argument 5 (opts) field rotations expected 1 or 8, got 4"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {light = 1.5})", "argument 5 (opts) field light expected 0..1, got 1.5"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {light = 0/0})", "argument 5 (opts) field light expected number, got number"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {emissive = -1})",
       "argument 5 (opts) field emissive expected a number >= 0, got -1"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {w = 0})", "argument 5 (opts) field w expected a number > 0, got 0"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {h = -2})", "argument 5 (opts) field h expected a number > 0, got -2"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {tint = {r = 1, g = 1}})",
       "argument 5 (opts) field tint.b expected number, got nil"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {tint = {g = 1, b = 1, a = 'x'}})",
       "argument 5 (opts) field tint.a expected number, got string"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {tint = -1})",
       "argument 5 (opts) field tint expected a Color or an integer 0x00000000..0xffffffff, got -1"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {tint = 0.5})",
       "argument 5 (opts) field tint expected a Color or an integer 0x00000000..0xffffffff, got 0.5"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {tint = 'red'})",
       "argument 5 (opts) field tint expected a Color or an integer 0x00000000..0xffffffff, got string"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {blend = 'Add'})",
       "argument 5 (opts) field blend expected \"cutout\", \"alpha\" or \"add\", got \"Add\""},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {blend = 2})",
       "argument 5 (opts) field blend expected \"cutout\", \"alpha\" or \"add\", got 2"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {id = 1.5})", "argument 5 (opts) field id expected an integer, got 1.5"},
      {"quarlo.draw3d.sprite(w, 0, 0, 0, {id = 'a'})", "argument 5 (opts) field id expected an integer, got string"},
      {"quarlo.draw3d.decal(w, 0, 0, 0, 0, -0, 0)", "argument 5 (nx) the normal (nx, ny, nz) must not be zero"},
      {"quarlo.draw3d.decal(w, 0, 0, 0, 0, 0, 1, {cells = 2, cell = 4})",
       "argument 8 (opts) field cell expected an integer in 0..3, got 4"},
      {"quarlo.draw3d.sprites(w, {{x = 0, y = 0, z = 0}}, {w = 'wide'})",
       "argument 3 (opts) field w expected number, got string"},
      {"quarlo.draw3d.sprites(w, {{x = 0, y = 0, z = 0}}, {rotations = 3})",
       "argument 2 (batch) item 1 field rotations expected 1 or 8, got 3"},
      {"quarlo.draw3d.sprites(w, {{x = 0, y = 0, z = 0}, 7})", "argument 2 (batch) item 2 expected Sprite3DItem, got number"},
      {"quarlo.draw3d.decals(w, {7})", "argument 2 (batch) item 1 expected DecalItem, got number"},
      {"quarlo.draw3d.decals(w, {{x = 0, y = 0, z = 0, nx = 0, ny = 0, nz = 0}})",
       "argument 2 (batch) item 1 normal (nx, ny, nz) must not be zero"},
      {"quarlo.draw3d.decals(w, {{x = 0, y = 0, z = 0, nx = 0, ny = 0}})",
       "argument 2 (batch) item 1 field nz expected number, got nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string call(c.call);
    // The function name in the message is cut from the call text up to its first parenthesis, so a
    // case has to begin with the full name of the function.
    EXPECT_EQ(g.eval(call), "error: main.tl:1: " + call.substr(0, call.find('(')) + ": " + c.want);
  }
  // No frame runs during the loop, so a record left by any of the failed calls would still be in
  // these lists.
  EXPECT_TRUE(world(g).billboards.empty()) << "a failed call appends nothing";
  EXPECT_TRUE(world(g).decals.empty());
  EXPECT_EQ(g.eval("quarlo.draw3d.sprites(w, {}, {rotations = 3})"), "ok:") << "an empty batch reports no range";
}

TEST(Draw3dSprites, BatchesOverrideOptsAndRollBack) {
  DrivenGame g(kDraw3dSpritesGame);
  load_tall_texture(g);
  ASSERT_EQ(g.eval("quarlo.draw3d.sprite(t, 9, 9, 9, {id = 1})"), "ok:");
  // Items 1 and 2 are valid and the third lacks z. The call must take back what it had already
  // appended, including the note for id 5, but nothing from before the call.
  EXPECT_EQ(g.eval("quarlo.draw3d.sprites(t, {{x = 1, y = 0, z = 0, id = 5}, {x = 2, y = 0, z = 0}, {x = 3, y = 0}})"),
            "error: main.tl:1: quarlo.draw3d.sprites: argument 2 (batch) item 3 field z expected number, got nil");
  ASSERT_EQ(world(g).billboards.size(), 1u) << "the sprite before the call stays";
  EXPECT_EQ(g.state().sprite_views.note_count(), 1u) << "the batch's notes went with it";

  // The first item asks for 8 rotations, which the opts' grid of 2 x 2 could not hold. The call
  // succeeds because those fields are taken from the opts alone.
  ASSERT_EQ(g.eval("quarlo.draw3d.sprites(t, {{x = 1, y = 0, z = 0, w = 3, cells = 9, rotations = 8, blend = 'add'},"
                   " {x = 2, y = 0, z = 0, w = 3, cell = 1, id = 8}, {x = 3, y = 0, z = 0, w = 0.5}}, {h = 2, cells = 2, id = 4})"),
            "ok:");
  ASSERT_EQ(world(g).billboards.size(), 4u);
  const render::Billboard& a = world(g).billboards[1];
  EXPECT_EQ(a.w, 3);
  EXPECT_EQ(a.h, 2) << "the opts' h stays for every item";
  EXPECT_EQ(a.cells, 2u) << "an item's own cells, rotations and blend are ignored";
  EXPECT_EQ(a.rotations, 1u);
  EXPECT_EQ(a.blend, 0);
  EXPECT_EQ(world(g).billboards[2].cell, 1u);
  // One note was there before, and the three items add theirs under the ids 4, 8 and 4, which
  // makes 4 in all. Notes are counted per sprite and not per distinct id.
  EXPECT_EQ(g.state().sprite_views.note_count(), 4u) << "the opts' id applies to items that give none";

  ASSERT_EQ(g.eval("quarlo.draw3d.sprites(t, {{x = 0, y = 0, z = 0, w = 2}})"), "ok:");
  EXPECT_EQ(world(g).billboards[4].h, 4) << "without h anywhere: the item's w times the aspect";

  ASSERT_EQ(g.eval("quarlo.draw3d.decals(t, {{x = 0, y = 0, z = 0, nx = 0, ny = 0, nz = 1, cell = 2, light = 0.5}},"
                   " {cells = 2, blend = 'add'})"),
            "ok:");
  // The first item of this batch is valid, so the single decal left afterwards shows that it was
  // removed again when the second one failed.
  EXPECT_EQ(g.eval("quarlo.draw3d.decals(t, {{x = 0, y = 0, z = 0, nx = 0, ny = 0, nz = 1}, {x = 0, y = 0, z = 0, nx = 1,"
                   " ny = 0, nz = 0, light = 2}})"),
            "error: main.tl:1: quarlo.draw3d.decals: argument 2 (batch) item 2 field light expected 0..1, got 2");
  ASSERT_EQ(world(g).decals.size(), 1u);
  EXPECT_EQ(world(g).decals[0].blend, 2);
  EXPECT_EQ(world(g).decals[0].cell, 2u);
}

// A sprite of 8 views at the origin facing east, id 7, with the camera on a circle of 5 m at `deg`.
struct ViewGame {
  // The script reads its globals on every draw, so a test steers it by setting deg, camera and
  // drawn between frames. With drawn = 'twice' the same id is drawn a second time, turned by half
  // a circle.
  DrivenGame g{
      "quarlo = require('quarlo')\n"
      "deg, camera, drawn = 0, true, true\n"
      "return { draw = function()\n"
      "  local a = math.rad(deg)\n"
      "  if camera then quarlo.draw3d.camera({x = 5 * math.cos(a), y = 5 * math.sin(a), z = 1}) end\n"
      "  if drawn then quarlo.draw3d.sprite(quarlo.assets.white, 0, 0, 0, {rotations = 8, cells = 3, id = 7}) end\n"
      "  if drawn == 'twice' then\n"
      "    quarlo.draw3d.sprite(quarlo.assets.white, 0, 0, 0, {rotations = 8, cells = 3, id = 7, angle = math.pi})\n"
      "  end\n"
      "end }\n",
      "", "main.lua"};
  void set(const std::string& code) { ASSERT_EQ(g.eval(code), "ok:"); }
  // One frame; the held view its sprite carried.
  std::optional<uint32_t> frame() {
    // The result is also empty when no sprite was drawn, so a test must have drawn set for it to
    // say something about the memory. With two sprites it is the first one that is read.
    g.frame();
    const auto& b = g.state().draw.frame.world3d.billboards;
    return b.empty() ? std::nullopt : b[0].held_view;
  }
};

// The view held by a frame's sprite was settled by the frame before. After a change the test
// therefore runs one frame without checking it and reads the effect from the next.
TEST(Draw3dSprites, ViewMemoryHoldsAViewPastItsEdge) {
  ViewGame v;
  EXPECT_FALSE(v.frame()) << "the first frame of an id holds nothing";
  EXPECT_EQ(v.frame(), 0u) << "view 0 faces a camera due east";
  // Eight views share the circle, so each is 45 degrees wide and view 0 reaches 22.5 degrees to
  // either side. At 26.5 degrees the old view is kept.
  v.set("deg = 22.5 + 4");  // 4 degrees past view 0's edge: view 0 held
  EXPECT_EQ(v.frame(), 0u);
  EXPECT_EQ(v.frame(), 0u);
  // At 28.5 degrees the camera is far enough past the edge to switch, so the margin lies between 4
  // and 6 degrees.
  v.set("deg = 22.5 + 6");  // 6 degrees past: view 1
  v.frame();
  EXPECT_EQ(v.frame(), 1u);
  // The angle stays at 28.5 degrees from here on, so any change in the held view comes from the
  // camera or drawn setting.
  v.set("camera = false");
  v.frame();
  v.set("camera = true");
  v.frame();
  EXPECT_EQ(v.frame(), 1u) << "a frame without a camera keeps the memory";
  v.set("drawn = 'twice'");
  v.frame();
  // The second sprite is turned by four of the eight views, so it sees view 1 + 4 = 5. It is noted
  // last under id 7, and in the next frame the first sprite carries that view.
  EXPECT_EQ(v.frame(), 5u) << "a repeated id remembers its last note (turned half a circle)";
  v.set("drawn = false");
  // This frame has a camera but no sprite with id 7, which is what drops the memory. The next
  // frame then starts like the very first one.
  v.frame();
  v.set("drawn = true");
  EXPECT_FALSE(v.frame()) << "an id absent from a frame with a camera is forgotten";
}

}  // namespace
}  // namespace quarlo::script
