#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quarlo/core/number_text.h"
#include "quarlo/core/utf8.h"

namespace quarlo {
namespace {

TEST(NumberText, ShortestRoundTripWithoutExponent) {
  struct Case {
    double value;
    const char* want;
  } cases[] = {
      {0.5, "0.5"}, {2.0, "2"}, {0.1, "0.1"}, {1.01, "1.01"}, {-3.25, "-3.25"},
      {1e21, "1000000000000000000000"}, {1.5e-7, "0.00000015"}, {0.0, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.want) << c.value;
  EXPECT_EQ(number_text(1.0f / 30.0f), "0.033333335");  // the float's own shortest form
  EXPECT_EQ(number_text(0.1f), "0.1");
}

TEST(NumberText, NanFormWritesNaNAndKeepsTheRest) {
  struct Case {
    double value;
    const char* want;
  } cases[] = {
      {std::nan(""), "NaN"}, {-std::nan(""), "NaN"}, {INFINITY, "inf"}, {-INFINITY, "-inf"},
      {-0.0, "-0"},          {2.5, "2.5"},           {1e21, "1000000000000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text_nan(c.value), c.want) << c.value;
  EXPECT_EQ(number_text_nan(std::nanf("")), "NaN");
  EXPECT_EQ(number_text_nan(0.1f), "0.1");
}

TEST(Utf8, LossyDecodingReplacesEachBadSequence) {
  auto lossy = [](std::vector<uint8_t> b) { return utf8::decode_lossy(b); };
  EXPECT_EQ(lossy({'o', 'k'}), "ok");
  EXPECT_EQ(lossy({0xFF, 'a'}), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(lossy({0xE2, 0x82, 'x'}), "\xEF\xBF\xBD" "x");  // one truncated sequence, one mark
  EXPECT_EQ(lossy({0xE2, 0x82, 0xAC}), "\xE2\x82\xAC");
  EXPECT_EQ(lossy({0xF4, 0x90, 0x80, 0x80}), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, FloorBoundaryStepsBackOverContinuationBytes) {
  std::string_view s = "a\xC3\xA9" "b";  // a é b
  EXPECT_EQ(utf8::floor_boundary(s, 1), 1u);
  EXPECT_EQ(utf8::floor_boundary(s, 2), 1u);
  EXPECT_EQ(utf8::floor_boundary(s, 3), 3u);
  EXPECT_EQ(utf8::floor_boundary(s, 99), 4u);
}

}  // namespace
}  // namespace quarlo
