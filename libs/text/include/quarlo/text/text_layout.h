// text_layout.h: widths of text and the pen positions of a run's glyphs over the glyph cache.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quarlo/text/glyph_cache.h"

namespace quarlo::text {

// One glyph of a run: its cache key (with its quarter-pixel phase) and where it starts.
struct GlyphPosition {
  GlyphKey key;
  float x = 0;  // pen x of the glyph, device pixels
  bool operator==(const GlyphPosition&) const = default;
};

// How the quads of one run are scaled: by `scale` about the run's origin, unless unscaled.
struct RunScale {
  float scale = 1;
  float origin_x = 0, origin_y = 0;
  bool unscaled = true;
};
// The quad's destination scaled about the origin; its uvs unchanged.
TextQuad scale_glyph_quad(const RunScale& run, TextQuad quad);

// The sum of the advances of the text's characters (UTF-8) at px: unsnapped, no kerning.
float measure_text_width(const GlyphCache& cache, uint16_t font, uint16_t px, std::string_view text);

// The glyphs of a run from start_x. Snapping puts each glyph's start on a quarter pixel: the whole
// pixel goes into x and the quarter into the phase it is rasterised with. The pen itself accumulates
// unsnapped advances.
std::vector<GlyphPosition> glyph_positions(const GlyphCache& cache, uint16_t font, uint16_t px,
                                           std::string_view text, float start_x, bool snap);

}  // namespace quarlo::text
