#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quarlo/core/number_text.h"
#include "quarlo/core/utf8.h"

namespace quarlo {
namespace {

TEST(NumberText, ShortestRoundTripWithoutExponent) {
  struct Case {
    double value;
    std::string want;
  } cases[] = {
      {0.5, "0.5"}, {2.0, "2"}, {0.1, "0.1"}, {1.01, "1.01"}, {-3.25, "-3.25"},
      {1e21, "1000000000000000000000"}, {1.5e-7, "0.00000015"}, {0.0, "0"},
      // The fewest digits that read back, not the fewest characters: 1e23's double is 99999999999999991611392.
      {1e23, "100000000000000000000000"}, {-1.2345e22, "-12345000000000000000000"}, {1234.5, "1234.5"},
      {9007199254740993.0, "9007199254740992"}, {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
      {5e-324, "0." + std::string(323, '0') + "5"}, {123456.789e-10, "0.0000123456789"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.want) << c.value;
  EXPECT_EQ(number_text(1.0f / 30.0f), "0.033333335");  // the float's own shortest form
  EXPECT_EQ(number_text(0.1f), "0.1");
  EXPECT_EQ(number_text(1e20f), "100000000000000000000") << "not 100000002004087734272, the float's exact value";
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
