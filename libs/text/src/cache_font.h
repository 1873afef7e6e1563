// cache_font.h: the glyph cache's record of one face, shared by the cache and the run layout.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "glyph_table.h"
#include "quarlo/text/glyph_cache.h"
#include "utf8_decode.h"

namespace quarlo::text {

struct BoxSize {
  int32_t w, h, side, stroke;
};

inline BoxSize box_size(uint16_t px) {
  double p = px;
  return {std::max(int32_t(std::round(0.5 * p)), 3), std::max(int32_t(std::round(0.7 * p)), 4),
          int32_t(std::round(0.08 * p)), std::max(int32_t(std::round(p / 16.0)), 1)};
}

inline float box_advance(uint16_t px) {
  BoxSize b = box_size(px);
  return float(b.w + 2 * b.side);
}

// A parsed face with its code point to glyph table, filled as characters are first seen.
struct GlyphCache::Font {
  struct CharInfo {
    uint32_t glyph_id = 0;
    float advance_units = 0;
    bool known = false;
  };
  std::unique_ptr<FontFace> face;
  FaceMetrics metrics;
  mutable std::array<CharInfo, 128> ascii{};
  mutable std::unordered_map<char32_t, CharInfo> others;

  const CharInfo& info(char32_t c) const {
    CharInfo& slot = c < ascii.size() ? ascii[c] : others[c];
    if (!slot.known) {
      slot.glyph_id = face->glyph_id(c);
      slot.advance_units = slot.glyph_id == 0 ? 0 : face->advance_units(slot.glyph_id);
      slot.known = true;
    }
    return slot;
  }
};

// Grants the run layout (text_layout.cpp) the cache's fonts and table, so a run resolves its font and
// size once instead of per glyph.
struct RunAccess {
  static const GlyphCache::Font* font(const GlyphCache& cache, uint16_t id) { return cache.font_at(id); }
  static const GlyphTable& table(const GlyphCache& cache) { return *cache.glyphs_; }
  static void touch(GlyphCache& cache, uint16_t font, uint16_t px) { cache.touch(font, px); }
};

// The advances of one font at one size, computed exactly as GlyphCache::advance does.
struct RunAdvance {
  const GlyphCache::Font* font = nullptr;
  float scale = 0;
  float box = 0;
  RunAdvance(const GlyphCache& cache, uint16_t font_id, uint16_t px)
      : font(RunAccess::font(cache, font_id)),
        scale(font ? units_scale(font->metrics, px) : 0),
        box(box_advance(px)) {}
  float operator()(char32_t c) const {
    if (!font || is_control(c)) return 0;
    const GlyphCache::Font::CharInfo& info = font->info(c);
    return info.glyph_id == 0 ? box : info.advance_units * scale;
  }
};

}  // namespace quarlo::text
