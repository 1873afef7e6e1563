// Text and fonts headless, on fake renderer replies: measuring before any reply, which replies bind
// the glyph atlas, the uploads after a frame (a region, the whole atlas after growth, nothing), a
// failed reply, screen-text placement, the text-run repair, world text from the bake.
#include <gtest/gtest.h>

#include <algorithm>

#include "driven_game.h"
#include "fonts/font_state.h"
#include "ns/draw/text_runs.h"
#include "plugin_state.h"
#include "quarlo/core/texture_codec.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// Game.draw draws every entry {text, x, y, opts} of the global list `texts`.
const char* kTextGame = R"(quarlo = require('quarlo')
texts = {}
return { draw = function() for _, t in ipairs(texts) do quarlo.draw.text(t[1], t[2], t[3], t[4]) end end }
)";

// The tag expected on the glyph atlas request of a new game. Replies are matched by it, so a reply
// with another tag must leave the atlas unbound.
constexpr uint64_t kFirstAtlasTag = 0x5C21F04800000001ull;

// Plays the renderer's answer to a texture request. A failed answer carries a default handle
// whatever the caller passed, and the size is 512 x 512 in both cases. This only publishes; tests
// dispatch afterwards so that the plugin gets it.
void reply(DrivenGame& g, uint64_t tag, bool ok, TextureHandle handle = {3, 1}) {
  std::vector<uint8_t> out;
  encode_texture_created({ok, tag, ok ? handle : TextureHandle{}, 512, 512}, out);
  g.publish(kRendererTextureCreated, out);
}

// Counts what is in g.seen at the moment, so a kind has to be watched before its events go out,
// and a clear() starts the count again.
size_t count(DrivenGame& g, std::string_view kind) {
  return static_cast<size_t>(std::count_if(g.seen.begin(), g.seen.end(), [&](const BusEvent& e) { return e.is(kind); }));
}

FontState& fonts(DrivenGame& g) { return *g.plugin().fonts; }

// The watches come before the first dispatch, since the atlas request is already waiting on the
// bus after on_load. That makes it g.seen[0] until a test clears the list.
struct TextGame : DrivenGame {
  TextGame() : DrivenGame(kTextGame) {
    watch(kRendererCreateTexture);
    watch(kRendererUpdateTexture);
    watch(kRendererUpdateTextureRegion);
    dispatch();  // the atlas request of on_load
  }
  // One frame, then a dispatch so its uploads reach the watchers.
  void step() {
    frame();
    dispatch();
  }
};

TEST(Fonts, RequestAndReplies) {
  TextGame g;
  ASSERT_EQ(count(g, kRendererCreateTexture), 1u);
  std::optional<CreateTexture> req = decode_create_texture(g.seen[0]);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->tag, kFirstAtlasTag);
  EXPECT_EQ(req->width, 512u);
  EXPECT_EQ(req->filter, TextureFilter::Linear);
  EXPECT_EQ(g.state().draw.fonts, g.plugin().fonts) << "the game draws with the plugin's font state";

  std::string m = g.eval("local m = quarlo.draw.measure('Hello') return m.x > 0, m.y");
  EXPECT_EQ(m, "ok: true, 16.0") << "measuring needs no reply";
  ASSERT_EQ(g.eval("texts = {{'Hello', 10, 10}}"), "ok:");
  g.step();
  EXPECT_TRUE(g.state().draw.frame.sprites.empty()) << "no atlas texture yet: nothing drawn";

  // Neither reply may bind: the first differs from the real tag only in its last digit, the second
  // ends alike but differs in the upper half. The whole tag has to match.
  reply(g, kFirstAtlasTag + 1, true);        // a request never sent
  reply(g, 0x5C211A6E00000001ull, true);     // another part's texture
  g.dispatch();
  EXPECT_FALSE(glyph_atlas_binding(fonts(g)));
  reply(g, kFirstAtlasTag, true, {3, 1});
  g.dispatch();
  ASSERT_EQ(glyph_atlas_binding(fonts(g)), (TextureHandle{3, 1}));
}

TEST(Fonts, UploadsAfterTheFrame) {
  TextGame g;
  reply(g, kFirstAtlasTag, true, {3, 1});
  g.dispatch();
  // Drops the atlas request, so that g.seen[0] below is the first upload.
  g.seen.clear();
  ASSERT_EQ(g.eval("texts = {{'Hi', 10, 10}}"), "ok:");
  g.step();
  ASSERT_FALSE(g.state().draw.frame.sprites.empty());
  EXPECT_EQ(g.state().draw.frame.sprites[0].texture, (TextureHandle{3, 1}));
  ASSERT_EQ(count(g, kRendererUpdateTextureRegion), 1u);
  EXPECT_EQ(count(g, kRendererUpdateTexture), 0u);
  std::optional<UpdateTextureRegion> r = decode_update_texture_region(g.seen[0]);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->texture, (TextureHandle{3, 1}));
  const text::GlyphCache& cache = fonts(g).cache;
  // The cache holds coverage while the upload is RGBA, so the same region is copied out and
  // converted before the bytes are compared.
  std::vector<uint8_t> want = text::coverage_to_rgba(cache.copy_region(r->x, r->y, r->width, r->height));
  EXPECT_TRUE(std::equal(r->pixels.begin(), r->pixels.end(), want.begin(), want.end()));
  text::AtlasSize size = cache.atlas_size();
  // For an atlas of 512 x 512 the region must stay under 65536 pixels. The products are taken in
  // 64 bits so that large sizes cannot wrap.
  EXPECT_LT(uint64_t{r->width} * r->height, uint64_t{size.width} * size.height / 4) << "one corner, not the atlas";
  auto px = cache.atlas_pixels();
  // The region has to hold every atlas pixel that is not zero, or the renderer's copy would lack
  // part of a glyph.
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x)
      if (px[y * size.width + x] != 0)
        ASSERT_TRUE(x >= r->x && x < r->x + r->width && y >= r->y && y < r->y + r->height)
            << "a glyph pixel outside the region at " << x << ", " << y;

  g.seen.clear();
  g.step();
  EXPECT_TRUE(g.seen.empty()) << "a frame without new glyphs sends nothing";

  // Twenty-six bold glyphs of size 300 do not fit the first atlas. After growth the old texture
  // has the wrong size, so one whole upload replaces the region upload of that frame.
  ASSERT_EQ(g.eval("texts = {{'Hi', 10, 10}, {'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 0, 50, {size = 300, bold = true}}}"), "ok:");
  g.step();
  ASSERT_GT(fonts(g).cache.stats().grew, 0u);
  ASSERT_EQ(g.seen.size(), 1u) << "one upload a frame";
  std::optional<UpdateTexture> whole = decode_update_texture(g.seen[0]);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width, fonts(g).cache.atlas_size().width);
  EXPECT_EQ(whole->height, fonts(g).cache.atlas_size().height);
  EXPECT_GT(whole->width * whole->height, 512u * 512u);
}

TEST(Fonts, FailedReplyIsLoggedOnceAndTextNeverShows) {
  TextGame g;
  ASSERT_EQ(g.eval("texts = {{'Hello', 10, 10}}"), "ok:");
  reply(g, kFirstAtlasTag, false);
  // Three frames with text waiting show that the failure is logged per answer and not per frame.
  // The second failed answer below then adds the second line.
  for (int i = 0; i < 3; ++i) g.step();
  reply(g, kFirstAtlasTag, false);
  g.step();
  auto lines = g.log.messages();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l == "[script] glyph atlas upload failed; text will not render"; }),
            2)
      << "one line per failed answer; no new request is made";
  EXPECT_EQ(count(g, kRendererCreateTexture), 1u);
  EXPECT_TRUE(g.state().draw.frame.sprites.empty());
  EXPECT_EQ(count(g, kRendererUpdateTextureRegion) + count(g, kRendererUpdateTexture), 0u);
  EXPECT_EQ(g.eval("return quarlo.draw.measure('Hello').x > 0"), "ok: true");
}

TEST(Text, OptionsAndMeasuring) {
  DrivenGame g(kTextGame);
  // Giving the optional list a value turns on the recording of text calls, which the checks on
  // drawn below rely on.
  g.state().draw.drawn.emplace();
  // Empty text still has the height of a line, while a size that is negative or NaN (0/0) measures
  // 0 by 0. A number is measured as its text, so 42 and '42' are equally wide.
  struct Case {
    const char* code;
    const char* want;
  } cases[] = {
      {"local m = quarlo.draw.measure('') return m.x, m.y", "ok: 0.0, 16.0"},
      {"local m = quarlo.draw.measure('abc', {size = -5}) return m.x, m.y", "ok: 0.0, 0.0"},
      {"local m = quarlo.draw.measure('abc', {size = 0/0}) return m.x, m.y", "ok: 0.0, 0.0"},
      {"return quarlo.draw.measure(42).x == quarlo.draw.measure('42').x", "ok: true"},
      {"return quarlo.draw.measure('ab', {bold = true}).x > quarlo.draw.measure('ab').x", "ok: true"},
      {"quarlo.draw.text('a', 1, 2, {align = 'Center'})",
       "error: main.tl:1: quarlo.draw.text: argument 4 (opts) field align expected \"left\", \"center\" or \"right\", got \"Center\""},
      {"quarlo.draw.text('a', 1, 2, {align = 1})",
       "error: main.tl:1: quarlo.draw.text: argument 4 (opts) field align expected string, got number"},
      {"quarlo.draw.measure('a', {bold = 1})",
       "error: main.tl:1: quarlo.draw.measure: argument 2 (opts) field bold expected boolean, got number"},
      {"quarlo.draw.text('a')", "error: main.tl:1: quarlo.draw.text: argument 2 (x) expected number, got nil"},
      {"quarlo.draw.text('a', 1, 2, {size = 'big'})",
       "error: main.tl:1: quarlo.draw.text: argument 4 (opts) field size expected number, got string"},
      {"quarlo.draw.text('a', 1, 2, {color = {r = 1}})",
       "error: main.tl:1: quarlo.draw.text: argument 4 (opts) field g expected number, got nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(g.eval(c.code), c.want);
  }
  // Measuring records nothing, and neither does a text call whose arguments are refused.
  EXPECT_TRUE(g.state().draw.drawn->empty());
  // With the atlas bound, an empty sprite list can only come from the sizes and not from a missing
  // texture.
  reply(g, kFirstAtlasTag, true);
  g.dispatch();
  ASSERT_EQ(g.eval("quarlo.draw.text('abc', 1, 2, {size = -5}) quarlo.draw.text('abc', 1, 2, {size = 0/0})\n"
                   "quarlo.draw.text('abc', 1, 2, {size = math.huge})"),
            "ok:");
  EXPECT_TRUE(g.state().draw.frame.sprites.empty()) << "sizes not above 0 or not finite draw nothing";
  EXPECT_EQ(g.state().draw.drawn->size(), 3u) << "but are recorded";
}

TEST(Text, ScreenPlacementAndRuns) {
  DrivenGame g(kTextGame);
  reply(g, kFirstAtlasTag, true);
  g.dispatch();
  g.state().window.view_size = {640, 360};
  g.state().window.surface_pixels = {1280, 720};  // view scale 2, no offset
  // Positions and sizes are doubled by the view scale: (10, 20) becomes (20, 40), and the
  // right-aligned x of 100 becomes 200, from which the width of the line is taken.
  ASSERT_EQ(g.eval("quarlo.draw.text('Hi', 10, 20) quarlo.draw.text('Hello', 100, 20, {align = 'right', bold = true})"), "ok:");
  const TextRuns& q = g.state().draw.text_runs;
  ASSERT_EQ(q.runs.size(), 2u);
  EXPECT_EQ(q.runs[0].raster.pixel_size, 32) << "16 logical units at scale 2";
  EXPECT_EQ(q.runs[0].x, 20);
  EXPECT_EQ(q.runs[0].y, 40);
  EXPECT_EQ(q.runs[0].first, 0u);
  EXPECT_EQ(q.runs[0].end, q.runs[1].first) << "each run covers exactly its own sprites";
  EXPECT_EQ(q.runs[1].end, g.state().draw.frame.sprites.size());
  float w = fonts(g).cache.measure_run(1, q.runs[1].raster, "Hello");
  EXPECT_FLOAT_EQ(q.runs[1].x, 200 - w) << "right alignment ends the line at x";
  for (const render::SpriteCmd& c : g.state().draw.frame.sprites) {
    EXPECT_EQ(c.dest.x, std::round(c.dest.x)) << "snapped to whole device pixels";
    EXPECT_EQ(c.transformed, 1);
  }

  // A re-pack after the runs were drawn: their uvs are stale until the flush lays them out again.
  std::vector<render::SpriteCmd> drawn = g.state().draw.frame.sprites;
  // At scale 2 these glyphs are 600 pixels high, enough to change the atlas version. The first run
  // keeps the version it was laid out with, and that mismatch tells the flush its uvs are old.
  ASSERT_EQ(g.eval("quarlo.draw.text('ABCDEFGHIJKLMNOPQRSTUVWXYZ', 0, 50, {size = 300})"), "ok:");
  ASSERT_NE(fonts(g).cache.atlas_version(), q.runs[0].version);
  std::vector<render::SpriteCmd> frame = g.state().draw.frame.sprites;
  // The flush works on a copy of the sprites, so its result can be compared with both the
  // positions saved before the re-pack and a fresh layout of "Hi".
  flush_text_runs(g.state().draw.text_runs, fonts(g), frame);
  std::vector<text::TextQuad> fresh;
  fonts(g).cache.layout_run(0, q.runs[0].raster, "Hi", q.runs[0].x, q.runs[0].y, true, fresh);
  // The first run starts at sprite 0, so its end is also its sprite count and fresh[i] belongs to
  // frame[i].
  ASSERT_EQ(fresh.size(), q.runs[0].end);
  for (size_t i = 0; i < fresh.size(); ++i) {
    EXPECT_EQ(frame[i].uv_origin, (math::Vec2{fresh[i].u0, fresh[i].v0}));
    EXPECT_EQ(frame[i].dest, drawn[i].dest) << "only the uvs change";
  }
  EXPECT_NE(frame[0].uv_origin, drawn[0].uv_origin) << "the re-pack moved the glyph";
}

TEST(Text, WorldTextFromTheBake) {
  DrivenGame g(kTextGame);
  g.watch(kRendererCreateTexture);
  EXPECT_EQ(world_text_size_index(24), 1u);
  EXPECT_EQ(world_text_size_index(16), 0u);
  EXPECT_EQ(world_text_size_index(120), 3u);
  ASSERT_EQ(g.eval("quarlo.draw.camera(0, 0, 2) quarlo.draw.text('x', 0, 0)"), "ok:");
  EXPECT_TRUE(g.state().draw.frame.sprites.empty());
  EXPECT_TRUE(fonts(g).world.requested) << "the first world text asks for the bake";
  g.frame();  // bakes in the update and asks for its texture
  g.dispatch();
  uint64_t tag = 0;
  // The atlas request of on_load is in g.seen too, as nothing was dispatched before the watch. The
  // upper half of the tag picks out the request for the bake.
  for (const BusEvent& e : g.seen)
    if (auto c = decode_create_texture(e); c && (c->tag >> 32) == 0x5C217E70u) tag = c->tag;
  ASSERT_EQ(tag, 0x5C217E7000000001ull);
  reply(g, tag, true, {9, 1});
  g.dispatch();
  ASSERT_EQ(g.eval("quarlo.draw.camera(0, 0, 2) quarlo.draw.text('Wide', 100, 0, {size = 12, align = 'center'})"), "ok:");
  size_t centred = g.state().draw.frame.sprites.size();
  // Sprites pile up between evals because no frame runs in between. The first half of the list is
  // the centred text and the second half the same glyphs left-aligned, so s[0] and s[centred] are
  // the same letter.
  ASSERT_EQ(g.eval("quarlo.draw.text('Wide', 100, 0, {size = 12})"), "ok:");
  const auto& s = g.state().draw.frame.sprites;
  ASSERT_GT(centred, 0u);
  ASSERT_EQ(s.size(), 2 * centred);
  EXPECT_EQ(s[0].texture, (TextureHandle{9, 1}));
  float width = fonts(g).world.font->measure(1, "Wide", 12.0f / 32.0f);  // the 32 bake at world scale 12/32
  // Centring moves the line left by half its width, so that is the distance between the two copies
  // of the first letter.
  EXPECT_NEAR(s[centred].dest.x - s[0].dest.x, width / 2, 1e-4);
}

}  // namespace
}  // namespace quarlo::script
