#include "quarlo/ui_style/text_size_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarlo::ui {
namespace {

// Gives every (font, text, size) its own width and counts the calls.
struct CountingMeasure : TextMeasure {
  int calls = 0;
  Vec2 measure(uint32_t font, std::string_view text, float size) override {
    calls += 1;
    float w = float(font) * 1000 + size;
    for (const char ch : text) w = w * 1.5f + float(uint8_t(ch));
    return {w, size};
  }
};

TEST(UiTextSizeCache, EachKeyIsMeasuredOncePerGeneration) {
  CountingMeasure m;
  CountingMeasure direct;
  TextSizeCache cache;
  struct Call {
    uint32_t font;
    const char* text;
    float size;
    int calls_after;  // measurer calls so far
  } calls[] = {
      {0, "Card", 16, 1},       {0, "Card", 16, 1},     // repeated
      {1, "Card", 16, 2},       {0, "Card", 16.5f, 3},  // another font, another size
      {0, "Car", 16, 4},        {0, "Card ", 16, 5},    // a prefix, a longer text
      {0, "", 16, 6},           {0, "", 16, 6},         // empty text is cached too
      {0, "Card", 16, 6},       {1, "Card", 16, 6},
      {0, "0123456789012345678901234567890123456789", 12, 7},  // 40 bytes: the longest cached
      {0, "0123456789012345678901234567890123456789", 12, 7},
      {0, "0123456789012345678901234567890123456789x", 12, 8},  // 41 bytes: measured each time
      {0, "0123456789012345678901234567890123456789x", 12, 9},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(testing::Message() << c.font << " '" << c.text << "' " << c.size);
    EXPECT_EQ(cache.measure(m, c.font, c.text, c.size), direct.measure(c.font, c.text, c.size));
    EXPECT_EQ(m.calls, c.calls_after);
  }
  cache.next_generation();
  cache.measure(m, 0, "Card", 16);
  EXPECT_EQ(m.calls, 10);
  CountingMeasure other;  // a different measurer is asked even within a generation
  cache.measure(other, 0, "Card", 16);
  EXPECT_EQ(other.calls, 1);
  cache.measure(m, 0, "Card", 16);
  EXPECT_EQ(m.calls, 11);
}

// Far more keys than slots: evicted entries are measured again, never confused with each other.
TEST(UiTextSizeCache, KeysSharingASlotKeepTheirOwnSizes) {
  CountingMeasure m;
  CountingMeasure direct;
  TextSizeCache cache;
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back("item " + std::to_string(i));
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < texts.size(); ++i) {
      const auto font = uint32_t(i % 2);
      for (int twice = 0; twice < 2; ++twice) {
        ASSERT_EQ(cache.measure(m, font, texts[i], 14), direct.measure(font, texts[i], 14)) << texts[i];
      }
    }
  }
  EXPECT_EQ(m.calls, 3 * 300);  // each round evicts every text; the second ask is always a hit
}

}  // namespace
}  // namespace quarlo::ui
