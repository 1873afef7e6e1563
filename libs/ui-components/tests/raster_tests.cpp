// The icon rasteriser on small fixtures: edge coverage, capsules, the thinnest stroke, winding, fitting.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "quarlo/ui_components/icons/raster.h"

namespace quarlo::ui {
namespace {

PathIcon icon(std::initializer_list<std::pair<const char*, float>> strokes, std::initializer_list<const char*> fills,
              ViewBox box = {}) {
  PathIcon p;
  p.view_box = box;
  for (const auto& [data, width] : strokes) EXPECT_FALSE(add_icon_layer(p, data, LayerKind::Stroke, width));
  for (const char* data : fills) EXPECT_FALSE(add_icon_layer(p, data, LayerKind::Fill, 0));
  return p;
}

uint8_t at(const std::vector<uint8_t>& px, uint32_t size, uint32_t x, uint32_t y) { return px[y * size + x]; }

TEST(IconRaster, EmptyIconsAndSizeZero) {
  const auto px = rasterize_path_icon(PathIcon{}, 8);
  EXPECT_EQ(px, std::vector<uint8_t>(64, 0));
  EXPECT_TRUE(rasterize_path_icon(icon({{"M4 12H20", 2}}, {}), 0).empty());
  // A zero-sized view box takes the floor and divides by nothing.
  EXPECT_EQ(rasterize_path_icon(icon({{"M0 0H1", 2}}, {}, ViewBox{0, 0, 0, 0}), 4).size(), 16u);
}

TEST(IconRaster, FillEdgesAreHalfCoveredAndAPixelInsideIsFull) {
  const auto px = rasterize_path_icon(icon({}, {"M4.5 4.5H10.5V10.5H4.5Z"}), 24);
  EXPECT_EQ(at(px, 24, 4, 7), 128);   // centre on the edge
  EXPECT_EQ(at(px, 24, 5, 7), 255);
  EXPECT_EQ(at(px, 24, 3, 7), 0);
  EXPECT_EQ(at(px, 24, 7, 10), 128);
}

TEST(IconRaster, AWidthTwoStrokeIsACapsule) {
  const auto px = rasterize_path_icon(icon({{"M4 12H20", 2}}, {}), 24);
  for (uint32_t x = 4; x <= 19; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(at(px, 24, x, 11), 255);
    EXPECT_EQ(at(px, 24, x, 12), 255);
    EXPECT_EQ(at(px, 24, x, 10), 0);
    EXPECT_EQ(at(px, 24, x, 13), 0);
  }
  for (uint32_t y : {11u, 12u}) {
    EXPECT_EQ(at(px, 24, 3, y), 202);  // inside the round caps
    EXPECT_EQ(at(px, 24, 20, y), 202);
  }
}

TEST(IconRaster, NoStrokeThinnerThanOneAndAHalfPixels) {
  // Width 1 in a 24 box at 12 pixels would be half a pixel; it is drawn 1.5 wide: a centre 0.5 away
  // from the line is covered 0.75.
  const auto thin = rasterize_path_icon(icon({{"M2 12H22", 1}}, {}), 12);
  EXPECT_EQ(at(thin, 12, 6, 5), 191);
  EXPECT_EQ(at(thin, 12, 6, 6), 191);
  // Width 2 at 24 is 2 wide, not widened.
  const auto wide = rasterize_path_icon(icon({{"M2 12.5H22", 2}}, {}), 24);
  EXPECT_EQ(at(wide, 24, 10, 12), 255);
  EXPECT_EQ(at(wide, 24, 10, 11), 128);
}

TEST(IconRaster, ClosedStrokesOutlineTheirClosingEdgeAndALoneCloseIsADot) {
  const auto closed = rasterize_path_icon(icon({{"M4 4H20V20Z", 2}}, {}), 24);
  const auto open = rasterize_path_icon(icon({{"M4 4H20V20", 2}}, {}), 24);
  EXPECT_EQ(at(closed, 24, 12, 12), 255);  // on the diagonal from (20, 20) back to (4, 4)
  EXPECT_EQ(at(open, 24, 12, 12), 0);
  const auto dot = rasterize_path_icon(icon({{"M12 12Z", 4}}, {}), 24);
  EXPECT_EQ(at(dot, 24, 11, 11), 255);
  EXPECT_EQ(at(dot, 24, 12, 12), 255);
  EXPECT_EQ(at(dot, 24, 14, 11), 0);
}

TEST(IconRaster, NestedContoursMakeAHoleOnlyWhenWoundTheOtherWay) {
  const auto hole = rasterize_path_icon(icon({}, {"M2 2H22V22H2Z M8 8V16H16V8Z"}), 24);
  const auto same = rasterize_path_icon(icon({}, {"M2 2H22V22H2Z M8 8H16V16H8Z"}), 24);
  EXPECT_EQ(at(hole, 24, 12, 12), 0);
  EXPECT_EQ(at(hole, 24, 4, 4), 255);
  EXPECT_EQ(at(same, 24, 12, 12), 255);
}

TEST(IconRaster, AWideViewBoxIsCentredAlongItsShortSide) {
  const auto px = rasterize_path_icon(icon({}, {"M0 0H24V12H0Z"}, ViewBox{0, 0, 24, 12}), 24);
  EXPECT_EQ(at(px, 24, 12, 5), 0);
  EXPECT_EQ(at(px, 24, 12, 6), 255);
  EXPECT_EQ(at(px, 24, 12, 17), 255);
  EXPECT_EQ(at(px, 24, 12, 18), 0);
}

TEST(IconRaster, WindingAndDistanceHelpers) {
  std::vector<Segment> square;
  polyline_segments(square, std::vector<Polyline>{{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, false}}, 1, {0, 0}, true, 0);
  ASSERT_EQ(square.size(), 4u);
  EXPECT_NE(winding_number({2, 2}, square), 0);
  EXPECT_EQ(winding_number({5, 2}, square), 0);
  EXPECT_FLOAT_EQ(point_segment_distance({2, 3}, {0, 0}, {4, 0}), 3);
  EXPECT_FLOAT_EQ(point_segment_distance({7, 4}, {0, 0}, {4, 0}), 5);
  EXPECT_FLOAT_EQ(point_segment_distance({1, 1}, {0, 0}, {0, 0}), std::sqrt(2.0f));
}

}  // namespace
}  // namespace quarlo::ui
