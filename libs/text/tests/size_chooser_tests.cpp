#include "quarlo/text/size_chooser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quarlo::text {
namespace {

TEST(SizeLadder, PixelSizes) {
  struct Case {
    float x;
    uint16_t want;
  } ladder[] = {{0.5f, 1}, {1, 1}, {NAN, 1}, {16, 16}, {17, 18}, {20, 20}, {20.1f, 20}, {21, 23},
                {33, 36}, {13, 13}, {2000, 1024}, {1e30f, 1024}};
  for (const Case& c : ladder) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(ladder_pixel_size(c.x), c.want);
  }
  struct GlyphCase {
    float size, scale;
    uint16_t want;
  } glyph[] = {{16, 1.25f, 20}, {0.2f, 1, 1}, {5000, 1, 1024}, {10.5f, 1, 11},
               {NAN, 1, 1},     {-3, 1, 1},   {12, 2, 24}};
  for (const GlyphCase& c : glyph) {
    SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.scale));
    EXPECT_EQ(glyph_pixel_size(c.size, c.scale), c.want);
  }
}

TEST(SizeChooser, SettlesOnTheSixthFrameAtOneSize) {
  struct Frame {
    float size;
    bool want_exact;
    uint16_t want_px;
  } frames[] = {
      {20, true, 20},   // first sight: exact
      {21, false, 23},  // within a quarter of the last frame's size: ladder
      {22, false, 23},
      {22, false, 23},  // same size, counts 2..5: still the ladder
      {22, false, 23}, {22, false, 23}, {22, false, 23},
      {22, true, 22},   // sixth frame at 22
      {22, true, 22},   // exact stays exact
      {30, true, 30},   // a jump of more than a quarter
  };
  SizeChooser chooser;
  for (size_t i = 0; i < std::size(frames); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    RasterSize rs = chooser.choose(0, "zoom", frames[i].size, 1);
    EXPECT_EQ(rs.exact, frames[i].want_exact);
    EXPECT_EQ(rs.pixel_size, frames[i].want_px);
    EXPECT_FLOAT_EQ(rs.draw_scale, rs.exact ? 1.0f : frames[i].size / float(frames[i].want_px));
    chooser.begin_frame();
  }
}

TEST(SizeChooser, OneChoicePerFrameAndTheUiReadsIt) {
  SizeChooser chooser;
  ASSERT_TRUE(chooser.choose(0, "label", 20, 1).exact);
  chooser.begin_frame();
  RasterSize first = chooser.choose(0, "label", 21, 1);
  EXPECT_FALSE(first.exact);
  EXPECT_EQ(chooser.choose(0, "label", 21, 1), first);
  EXPECT_EQ(chooser.lookup(0, "label", 21, 1), first);
  EXPECT_EQ(chooser.lookup(0, "label", 10.5f, 2), first);  // the same device size
  EXPECT_EQ(chooser.lookup(0, "other", 21, 1), exact_raster_size(21, 1));
  EXPECT_EQ(chooser.lookup(1, "label", 21, 1), exact_raster_size(21, 1));  // fonts keep apart

  SizeChooser steady;
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_EQ(steady.choose(0, "steady", 20, 1), (RasterSize{1, 20, true}));
    steady.begin_frame();
  }
}

}  // namespace
}  // namespace quarlo::text
