// fake_rasteriser.h: a font rasteriser for tests whose glyph sizes and pixels the test decides.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "quarlo/text/font_face.h"

namespace quarlo::text::testing {

// What every face of one fake rasteriser does. Bytes starting with 'F' parse; nothing else does.
// A character's glyph id is its code point, except those at or above `missing_from` (glyph 0).
struct FakeFonts {
  // w x h of a glyph at px; the default is a px x px square.
  std::function<std::pair<uint32_t, uint32_t>(uint32_t glyph_id, float px)> size =
      [](uint32_t, float px) { return std::pair{uint32_t(px), uint32_t(px)}; };
  char32_t missing_from = 0x10000;
  std::set<uint32_t> refused;     // glyph ids whose rasterisation fails
  float advance_units = 600;      // every glyph, of 1000 units per em
  uint64_t rasterise_calls = 0;
};

// Coverage of pixel (x, y) of a fake glyph: never 0, and different for every glyph id and origin.
uint8_t fake_pixel(uint32_t glyph_id, float origin_x, uint32_t x, uint32_t y);
std::vector<uint8_t> fake_coverage(uint32_t glyph_id, float origin_x, uint32_t w, uint32_t h);

std::unique_ptr<FontRasteriser> make_fake_rasteriser(std::shared_ptr<FakeFonts> fonts);
inline std::vector<uint8_t> fake_font_bytes() { return {'F'}; }

}  // namespace quarlo::text::testing
