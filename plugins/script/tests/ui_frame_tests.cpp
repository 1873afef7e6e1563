// ui_frame_tests.cpp: the script UI's element ids, its statistics line and frame requests, and the
// painter that turns the toolkit's draw list into the frame record's UI commands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fonts/font_state.h"
#include "ns/ui/ids.h"
#include "ns/ui/paint.h"
#include "ns/ui/stats.h"
#include "quarlo/text/embedded_fonts.h"

namespace quarlo::script {
namespace {

using namespace std::chrono_literals;

// Checks three parts of the script UI without running a game: how elements get stable ids, how
// frame statistics are averaged and reported, and how a draw list becomes quads, shadows and
// sprites. The painter tests build commands with small helpers and mostly send them through
// `paint`, which starts from a fresh frame and painter, so layers and clips begin at their
// defaults. Tests that draw text call `paint_draw_list` themselves, because they must pass a
// `FontState` and look at its glyph cache afterwards.
constexpr uint64_t kRoot = 0x9E3779B97F4A7C15ull;

TEST(UiIds, HashesAreSeededFnv1aAndNeverZero) {
  // Seed 0 leaves the standard FNV-1a offset basis as it is, which is also the hash of no bytes.
  EXPECT_EQ(ui_ids::hash_bytes(0, ""), 0xCBF29CE484222325ull);
  EXPECT_EQ(ui_ids::hash_bytes(0, "a"), 0xAF63DC4C8601EC8Cull);  // plain FNV-1a of "a"
  EXPECT_NE(ui_ids::hash_bytes(1, "a"), ui_ids::hash_bytes(0, "a"));
  // An integer hashes as its eight bytes, lowest first: 0x0102 gives 02 01 and six zeros. The
  // explicit length 8 is needed because the literal contains NUL bytes.
  EXPECT_EQ(ui_ids::hash_u64(7, 0x0102), ui_ids::hash_bytes(7, std::string_view("\x02\x01\0\0\0\0\0\0", 8)));
}

TEST(UiIds, UnkeyedIdsFollowTheOrderOnALineAndKeyedOnesTheKey) {
  ui_ids::ElementIds ids;
  uint64_t line = ui_ids::site_of("main.lua", 12);
  // Runs one whole UI frame with every element on the same source line and returns the ids of the
  // two "Play" buttons only. `extra_first` puts a sibling before them.
  auto frame = [&](bool extra_first, bool keyed) {
    ids.begin_frame();
    std::vector<uint64_t> out;
    // The extra button has another label, so the shift expected below shows that an unkeyed
    // position counts elements on the line whatever they are labelled.
    if (extra_first) ids.resolve(kRoot, line, "button", "New", keyed ? std::optional<std::string_view>("new") : std::nullopt);
    for (const char* k : {"a", "b"}) {
      out.push_back(ids.resolve(kRoot, line, "button", "Play", keyed ? std::optional<std::string_view>(k) : std::nullopt));
    }
    ids.end_frame();
    return out;
  };
  std::vector<uint64_t> plain = frame(false, false);
  EXPECT_NE(plain[0], plain[1]);  // one label twice on one line
  EXPECT_EQ(frame(false, false), plain);
  EXPECT_NE(frame(true, false)[0], plain[0]);  // an element before it on the line shifts an unkeyed id
  std::vector<uint64_t> keyed = frame(false, true);
  EXPECT_EQ(frame(true, true), keyed);  // a keyed element keeps its id as siblings come and go
  // The count covers the last frame alone (keys "new", "a" and "b"), not the five frames run so
  // far, and can still be read after `end_frame`.
  EXPECT_EQ(ids.used_count(), 3u);
}

// Three uses rather than two, so that a shared fallback id for all the later ones would be caught.
// Each pair is compared because a != b and b != c do not imply a != c.
TEST(UiIds, ARepeatedKeyGivesItsLaterUsesTheirOwnIds) {
  ui_ids::ElementIds ids;
  ids.begin_frame();
  uint64_t a = ids.resolve(kRoot, 1, "button", "x", std::string_view("same"));
  uint64_t b = ids.resolve(kRoot, 2, "button", "y", std::string_view("same"));
  uint64_t c = ids.resolve(kRoot, 3, "button", "z", std::string_view("same"));
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_NE(a, c);
}

TEST(UiIds, AReloadRematchesAMovedElementByKindLabelAndOccurrence) {
  ui_ids::ElementIds ids;
  ids.begin_frame();
  uint64_t before = ids.resolve(kRoot, ui_ids::site_of("main.lua", 10), "button", "Start", std::nullopt);
  ids.end_frame();
  ids.mark_reloaded();
  ids.begin_frame();
  uint64_t moved = ids.resolve(kRoot, ui_ids::site_of("main.lua", 14), "button", "Start", std::nullopt);
  ids.end_frame();
  EXPECT_EQ(moved, before);
  ids.begin_frame();  // the mapping stays after the re-match frame
  EXPECT_EQ(ids.resolve(kRoot, ui_ids::site_of("main.lua", 14), "button", "Start", std::nullopt), before);
}

TEST(UiStats, TheLineShowsPerFrameAveragesAndTheHostPartOnlyWithCounters) {
  // Totals are divided by the two UI frames and the counts drop their fraction: 21 elements give
  // 10, 15 commands give 7 and 7 quads give 3. The times keep theirs, so 3 ms gives 1.500 ms.
  ui_stats::UiStats s;
  s.add_frame(1ms, 0ms, 10, 7);
  s.add_frame(2ms, 0ms, 11, 8);
  s.add_paint(0ms, 7, 0, 0);
  std::string line = ui_stats::format_line(s, 1250ms, std::nullopt);
  EXPECT_EQ(line,
            "[ui] 1.25 s: 2 ui frames; per frame: 10 elements, 7 commands, 3 quads, 0 shadows, 0 glyphs; teal 1.500 ms, "
            "layout 0.000 ms, paint 0.000 ms");
  // The host part shows differences from the baseline: 13 - 10 = 3 wake-ups, 10 - 8 = 2 drawn and
  // 2 - 1 = 1 skipped.
  s.host_baseline = ui_stats::HostCounters{10, 8, 1};
  EXPECT_NE(ui_stats::format_line(s, 1s, ui_stats::HostCounters{13, 10, 2})
                .find("2 ui frames (host: 2 drawn, 1 skipped, 3 wake-ups); per frame"),
            std::string::npos);
}

// The calls depend on each other's order: the first only sets the start time, 999 ms later is
// still too early, and the report at exactly 1 s clears the frame count. That is why the call at 3
// s, although two seconds on, has nothing to report.
TEST(UiStats, ReportsAtMostOncePerIntervalAndOnlyWithFrames) {
  ui_stats::UiStats s;
  auto t0 = ui_stats::Clock::time_point{} + 100s;
  EXPECT_FALSE(s.report(t0, std::nullopt));  // starts the interval
  s.add_frame(1ms, 1ms, 1, 1);
  EXPECT_FALSE(s.report(t0 + 999ms, std::nullopt));
  EXPECT_TRUE(s.report(t0 + 1s, std::nullopt));
  EXPECT_EQ(s.frames, 0u);
  EXPECT_FALSE(s.report(t0 + 3s, std::nullopt));  // an interval without UI frames ends silently
}

TEST(UiStats, EnablingValuesAndFrameDelays) {
  EXPECT_FALSE(ui_stats::stats_value_enables(nullptr));
  EXPECT_FALSE(ui_stats::stats_value_enables(""));
  EXPECT_FALSE(ui_stats::stats_value_enables("0"));
  // The byte 0xFF never occurs in valid UTF-8, and such a value leaves the statistics off.
  EXPECT_FALSE(ui_stats::stats_value_enables("\xff"));
  EXPECT_TRUE(ui_stats::stats_value_enables("1"));
  EXPECT_TRUE(ui_stats::stats_value_enables("yes"));
  struct Case {
    double seconds;
    const char* quoted;  // nullptr: accepted
  };
  // HUGE_VAL is infinity here. It and NaN are refused along with negative delays, while zero is
  // accepted.
  for (Case c : {Case{0, nullptr}, Case{0.5, nullptr}, Case{-1, "-1"}, Case{HUGE_VAL, "inf"},
                 Case{std::numeric_limits<double>::quiet_NaN(), "NaN"}}) {
    auto problem = ui_stats::frame_delay_problem(c.seconds);
    if (!c.quoted) {
      EXPECT_FALSE(problem) << c.seconds;
    } else {
      ASSERT_TRUE(problem);
      EXPECT_EQ(*problem, std::string("expected a number of seconds >= 0, got ") + c.quoted);
    }
  }
  // With no request yet, 2 is taken as it is; 0.5 then replaces it as the sooner one.
  EXPECT_EQ(ui_stats::soonest_request(ui_stats::soonest_request(std::nullopt, 2), 0.5), 0.5);
}

// --- painter ---------------------------------------------------------------------------------------

ui::DrawCmd rect_cmd(ui::Rect r, float border = 0) { return ui::rect_command(r, 0xFF0000FFu, {2, 2, 2, 2}, 0xFFFFFFFFu, border); }
ui::DrawCmd clip_cmd(ui::Rect r) {
  ui::DrawCmd c;
  c.tag = ui::DrawTag::PushClip;
  c.clip.rect = r;
  return c;
}
ui::DrawCmd pop_cmd() {
  ui::DrawCmd c;
  c.tag = ui::DrawTag::PopClip;
  return c;
}

// No fonts are passed, so this helper suits everything but text. `view` holds the x and y offset
// in pixels, then the scale.
render::RenderFrame paint(const std::vector<ui::DrawCmd>& cmds, ui_paint::PaintView view = {}) {
  ui::DrawList list;
  list.commands = cmds;
  render::RenderFrame frame;
  ui_paint::Painter painter;
  ui_paint::paint_draw_list(painter, frame, list, view);
  return frame;
}

TEST(UiPaint, RectsSnapToWholePixelsAndBordersToAtLeastOne) {
  EXPECT_TRUE(paint({}).ui_quads.empty());
  render::RenderFrame f = paint({rect_cmd({{10.4f, 10.6f}, {20.5f, 30.2f}}, 0.2f), rect_cmd({{0, 0}, {4, 4}}, 0)});
  ASSERT_EQ(f.ui_quads.size(), 2u);
  // Edges are rounded, not sizes: 10.4 and 20.5 become 10 and 21, so the width is 11, though 10.1
  // alone would round to 10. Down the page, 10.6 and 30.2 become 11 and 30, a height of 19.
  EXPECT_EQ(f.ui_quads[0].bounds, (render::RectF{10, 11, 11, 19}));
  EXPECT_EQ(f.ui_quads[0].border_widths[0], 1.0f);
  EXPECT_EQ(f.ui_quads[1].border_widths[0], 0.0f);
  EXPECT_EQ(f.ui_quads[0].layer, 1000);
  EXPECT_EQ(f.ui_quads[1].layer, 1000);
  EXPECT_EQ(f.ui_quads[0].background[3], 1.0f);
  render::RenderFrame scaled = paint({rect_cmd({{-1.25f, 0}, {1, 1}})}, {10, 20, 2});
  // The offset is added before rounding: -1.25 x 2 + 10 = 7.5 gives 8, whereas rounding -2.5 to -3
  // first would give 7. The right edge is 1 x 2 + 10 = 12, hence the width of 4.
  EXPECT_EQ(scaled.ui_quads[0].bounds, (render::RectF{8, 20, 4, 2}));  // -2.5 + 10 rounds away from zero
  EXPECT_EQ(scaled.ui_quads[0].corner_radii[0], 4.0f);
}

TEST(UiPaint, LinesBecomeSpritesAndEmptyOnesNothing) {
  struct Case {
    ui::Vec2 a, b;
    float width, scale;
    render::RectF dest;
  };
  // A line is centred on its end points: at scale 2 the first lies at y 10 and is 2 px thick, so
  // it covers 9 to 11 and runs 20 px across.
  for (Case c : {Case{{0, 5}, {10, 5}, 1, 2, {0, 9, 20, 2}}, Case{{3, 0}, {3, 4}, 1, 1, {3, 0, 1, 4}}}) {
    render::RenderFrame f = paint({ui::line_command(c.a, c.b, c.width, 0xFF00FF00u)}, {0, 0, c.scale});
    ASSERT_EQ(f.sprites.size(), 1u);
    EXPECT_EQ(f.sprites[0].dest, c.dest);
    EXPECT_EQ(f.sprites[0].transformed, 1);
    EXPECT_EQ(f.sprites[0].tint, (render::Rgba8{0, 255, 0, 255}));
  }
  // A 3-4-5 triangle: the sprite is as wide as the line is long, and the rotation gives it its
  // slant.
  render::RenderFrame slanted = paint({ui::line_command({0, 0}, {3, 4}, 2, 0xFFFFFFFFu)});
  EXPECT_FLOAT_EQ(slanted.sprites[0].dest.w, 5);
  EXPECT_FLOAT_EQ(slanted.sprites[0].rotation, std::atan2(4.0f, 3.0f));
  EXPECT_TRUE(paint({ui::line_command({1, 1}, {1, 1}, 1, 0xFFFFFFFFu)}).sprites.empty());
  // The top byte of the colour is its alpha, so this shadow is fully transparent and is dropped.
  EXPECT_TRUE(paint({ui::shadow_command({{0, 0}, {4, 4}}, 0x00FFFFFFu, {}, {1, 1}, 3)}).ui_shadows.empty());
  render::RenderFrame shadow = paint({ui::shadow_command({{0, 0}, {4, 4}}, 0x80000000u, {}, {1, 2}, 3)}, {0, 0, 2});
  ASSERT_EQ(shadow.ui_shadows.size(), 1u);
  // Offset, size and blur all scale: (1, 2) becomes (2, 4), 4 units become 8 px and sigma 3
  // becomes 6.
  EXPECT_EQ(shadow.ui_shadows[0].bounds, (render::RectF{2, 4, 8, 8}));
  EXPECT_EQ(shadow.ui_shadows[0].sigma, 6.0f);
}

TEST(UiPaint, TextureAndClipChangesStartNewLayers) {
  // An image id packs the texture handle, its first field in the high 32 bits and its second in
  // the low 32. The two points after it are opposite corners of the texture area, so 0.5 to 0.75
  // is a width of 0.25.
  ui::DrawCmd icon = ui::image_command({{0, 0}, {16, 16}}, (uint64_t{3} << 32) | 7, {0.5f, 0}, {0.75f, 0.5f}, 0xFFFFFFFFu, 0);
  ui::DrawCmd whole = ui::image_command({{0, 0}, {8, 8}}, (uint64_t{4} << 32) | 1, {0, 0}, {0, 0}, 0xFFFFFFFFu, 0);
  render::RenderFrame f = paint({rect_cmd({{0, 0}, {1, 1}}), rect_cmd({{0, 0}, {2, 2}}), icon, whole,
                                 clip_cmd({{0, 0}, {50, 50}}), rect_cmd({{0, 0}, {3, 3}}), pop_cmd()});
  ASSERT_EQ(f.sprites.size(), 2u);
  EXPECT_EQ(f.ui_quads[0].layer, 1000);
  // Neighbours that share texture and clip share a layer. Each change after that, to the icon, to
  // the second image and to the clipped quad, takes the next one.
  EXPECT_EQ(f.ui_quads[1].layer, 1000);
  EXPECT_EQ(f.sprites[0].layer, 1001);
  EXPECT_EQ(f.sprites[0].texture, (TextureHandle{3, 7}));
  EXPECT_EQ(f.sprites[0].uv_origin, (math::Vec2{0.5f, 0}));
  EXPECT_EQ(f.sprites[0].uv_size, (math::Vec2{0.25f, 0.5f}));
  EXPECT_EQ(f.sprites[1].layer, 1002);
  EXPECT_EQ(f.sprites[1].uv_size, (math::Vec2{1, 1}));  // (0, 0) means the whole texture
  EXPECT_EQ(f.ui_quads[2].layer, 1003);
  EXPECT_NE(f.ui_quads[2].clip, 0);
  EXPECT_EQ(f.current_clip, 0);  // the paint ends unclipped
}

TEST(UiPaint, EveryClipLevelIsRestoredByItsPopEvenPastSixteen) {
  std::vector<ui::DrawCmd> cmds;
  // Each rectangle lies inside the one before it and starts one pixel further right, so the left
  // edge of a clip tells its level.
  for (int i = 0; i < 20; ++i) cmds.push_back(clip_cmd({{float(i), 0}, {100, 100}}));
  for (int i = 0; i < 20; ++i) {
    cmds.push_back(pop_cmd());
    cmds.push_back(rect_cmd({{0, 0}, {1, 1}}));
  }
  render::RenderFrame f = paint(cmds);
  ASSERT_EQ(f.ui_quads.size(), 20u);
  // The twentieth rectangle is left out because it follows the last pop; index 0 then means no
  // clip.
  for (int i = 0; i < 19; ++i) {
    // After popping level 20 - i the enclosing level (19 - i), whose left edge is 18 - i, is current.
    EXPECT_EQ(f.clips[f.ui_quads[i].clip].x, 18 - i) << i;
  }
  EXPECT_EQ(f.ui_quads[19].clip, 0);
}

TEST(UiPaint, LayersSaturateAtTheTopOfTheRange) {
  std::vector<ui::DrawCmd> cmds;
  for (int i = 0; i < 33000; ++i) {
    // Two textures alternate, so every image needs a new layer and the range runs out.
    cmds.push_back(ui::image_command({{0, 0}, {1, 1}}, uint64_t(i % 2 + 1) << 32, {0, 0}, {1, 1}, 0xFFFFFFFFu, 0));
  }
  render::RenderFrame f = paint(cmds);
  EXPECT_EQ(f.sprites.front().layer, 1000);
  EXPECT_EQ(f.sprites.back().layer, std::numeric_limits<int16_t>::max());
  // Image n wants layer 1000 + n, so index 31767 is the first to reach 32767, the int16_t maximum.
  // The images after it stay there; a wrapped value would be negative and sort below everything
  // else.
  EXPECT_EQ(f.sprites[31767].layer, std::numeric_limits<int16_t>::max());
}

}  // namespace
}  // namespace quarlo::script

namespace quarlo::script {
namespace {

// Both faces in a cache of the given atlas size, with the atlas texture answered as slot 9.
FontState ready_fonts(uint32_t atlas_side = 512) {
  FontState f;
  f.cache = text::GlyphCache(atlas_side, atlas_side, 4096);
  // The order sets the font indices used by the text commands: regular is 0 and bold is 1. If the
  // first face fails to load, the second is not tried.
  f.faces_parsed = f.cache.add_font(text::embedded_regular_font_bytes()).has_value() &&
                   f.cache.add_font(text::embedded_bold_font_bytes()).has_value();
  f.atlas_texture = {9, 2};
  f.atlas_ready = true;
  return f;
}

void add_text(ui::DrawList& list, std::string_view text, ui::Vec2 pos, float size, ui::Color color, uint32_t font = 0) {
  ui::DrawCmd c;
  c.tag = ui::DrawTag::Text;
  // `start` is the length of the shared text before this string is appended, so the command must
  // be filled in first. Both numbers count bytes.
  c.text = {pos, font, size, color, static_cast<uint32_t>(list.text.size()), static_cast<uint32_t>(text.size())};
  list.text.append(text);
  list.commands.push_back(c);
}

TEST(UiPaint, TextBecomesGlyphSpritesOnTheAtlasLayer) {
  FontState fonts = ready_fonts();
  ASSERT_TRUE(fonts.faces_parsed);
  ui::DrawList list;
  list.commands = {rect_cmd({{0, 0}, {1, 1}}), rect_cmd({{0, 0}, {2, 2}}),
                   ui::image_command({{0, 0}, {16, 16}}, (uint64_t{3} << 32) | 7, {0, 0}, {1, 1}, 0xFFFFFFFFu, 0)};
  add_text(list, "Hi", {10, 20}, 16, 0xFF00FF80u);
  render::RenderFrame frame;
  ui_paint::Painter painter;
  ui_paint::PaintCounts counts = ui_paint::paint_draw_list(painter, frame, list, {5, 6, 2}, &fonts);
  ASSERT_EQ(frame.sprites.size(), 3u);  // the icon, then one sprite per glyph
  EXPECT_EQ(counts.glyphs, 2u);
  EXPECT_EQ(frame.ui_quads[1].layer, 1000);
  EXPECT_EQ(frame.sprites[0].layer, 1001);
  // Measured at the raster size for 16 units at scale 2, so the width is already in pixels and is
  // not scaled again below.
  float width = fonts.cache.measure_run(0, fonts.cache.raster_size_ui(0, "Hi", 16, 2), "Hi");
  for (size_t i = 1; i < 3; ++i) {
    const render::SpriteCmd& g = frame.sprites[i];
    // Both glyphs sample the same atlas, so they share one layer, the next after the icon's.
    EXPECT_EQ(g.layer, 1002);
    EXPECT_EQ(g.texture, (TextureHandle{9, 2}));
    // Colours keep red in the lowest byte: 0xFF00FF80 is red 0x80, green 0xFF, blue 0 and alpha
    // 0xFF.
    EXPECT_EQ(g.tint, (render::Rgba8{0x80, 0xFF, 0x00, 0xFF}));
    EXPECT_EQ(g.transformed, 1);
    EXPECT_GT(g.uv_size.x, 0);
    // Inside the line box at (10, 20) x 2 + (5, 6), 32 px high.
    EXPECT_GE(g.dest.x, 25 - 2);
    // The bounds leave 2 px at the sides and 8 px under the 32 px line, as a glyph's bitmap need
    // not end exactly at its advance or line box.
    EXPECT_LE(g.dest.x + g.dest.w, 25 + width + 2);
    EXPECT_GE(g.dest.y, 46);
    EXPECT_LE(g.dest.y + g.dest.h, 46 + 40);
  }
  EXPECT_LT(frame.sprites[1].dest.x, frame.sprites[2].dest.x);

  // No fonts, faces without an atlas texture, or a size not above 0: the text draws nothing.
  FontState waiting = ready_fonts();
  waiting.atlas_ready = false;
  ui::DrawList zero;
  add_text(zero, "Hi", {0, 0}, 0, 0xFFFFFFFFu);
  struct Case {
    const char* name;
    FontState* fonts;
    const ui::DrawList* list;
  };
  ui::DrawList text_only;
  add_text(text_only, "Hi", {0, 0}, 16, 0xFFFFFFFFu);
  for (Case c : {Case{"no fonts", nullptr, &text_only}, Case{"no atlas yet", &waiting, &text_only},
                 Case{"size 0", &fonts, &zero}}) {
    SCOPED_TRACE(c.name);
    render::RenderFrame f;
    // The painter that has just drawn text is used again, so a glyph carried over from that paint
    // would show up here.
    EXPECT_EQ(ui_paint::paint_draw_list(painter, f, *c.list, {}, c.fonts).glyphs, 0u);
    EXPECT_TRUE(f.sprites.empty());
  }
}

TEST(UiPaint, EveryGlyphSamplesTheAtlasAsThePaintLeavesIt) {
  // A small atlas: the second, large text makes it grow and re-pack after the first was placed.
  FontState fonts = ready_fonts(64);
  ui::DrawList list;
  add_text(list, "small text", {0, 0}, 10, 0xFFFFFFFFu);
  add_text(list, "LARGE BOLD", {0, 40}, 40, 0xFFFFFFFFu, 1);
  // Read before the paint, so that the check below can prove that the atlas really changed during
  // it.
  uint32_t version = fonts.cache.atlas_version();
  render::RenderFrame frame;
  ui_paint::Painter painter;
  ui_paint::paint_draw_list(painter, frame, list, {}, &fonts);
  ASSERT_NE(fonts.cache.atlas_version(), version) << "the atlas did not re-pack; the case shows nothing";
  std::vector<text::TextQuad> now;
  // Laying out the small text again gives its texture coordinates in the atlas as it now stands.
  // Position (0, 0) will do, since only the coordinates are compared.
  fonts.cache.layout_run(0, fonts.cache.raster_size_ui(0, "small text", 10, 1), "small text", 0, 0, true, now);
  ASSERT_FALSE(now.empty());
  ASSERT_GE(frame.sprites.size(), now.size());
  // The small text comes first in the list, so its glyphs are the first sprites. Coordinates kept
  // from before the re-pack would differ from these.
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(frame.sprites[i].uv_origin, (math::Vec2{now[i].u0, now[i].v0})) << i;
  }
}

TEST(UiPaint, ANanOrNegativeRadiusPaintsSquareCorners) {
  ui::DrawList list;
  list.commands.push_back(ui::rect_command(ui::Rect{{0, 0}, {10, 10}}, 0xFF0080FF, {NAN, -4, 2, 0}, 0, 0));
  render::RenderFrame frame;
  ui_paint::Painter painter;
  ui_paint::paint_draw_list(painter, frame, list, {0, 0, 2});
  ASSERT_EQ(frame.ui_quads.size(), 1u);
  // NaN and -4 become 0, while 2 doubles to 4 with the scale. A NaN left in place would fail the
  // comparison, as it equals nothing.
  EXPECT_EQ(frame.ui_quads[0].corner_radii, (std::array<float, 4>{0, 0, 4, 0}));
  EXPECT_FLOAT_EQ(frame.ui_quads[0].background[0], 1.0f);
  EXPECT_NEAR(frame.ui_quads[0].background[1], 0.502f, 0.001f);  // 0x80
}

}  // namespace
}  // namespace quarlo::script
