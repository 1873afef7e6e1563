// font_face.h: the font parser and rasteriser the text library draws with: parsed faces, glyph bitmaps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quarlo::text {

// A face's line metrics in font units (y up: descent is usually negative).
struct FaceMetrics {
  float units_per_em = 0;  // 0 when the font gives none
  float ascent = 0;
  float descent = 0;
  float line_gap = 0;
  bool has_line_metrics = false;  // false: the three values above are not known
};

// One glyph's coverage. left and top place the bitmap's top-left corner relative to the pen point on
// the baseline, y down (top is negative above the baseline).
struct GlyphBitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t left = 0;
  int32_t top = 0;
  std::vector<uint8_t> coverage;  // width x height, row-major, round(c x 255) of coverage c in 0..1
};

// One parsed face. Every slot runs on the owner's thread; a face is not shared between threads.
class FontFace {
 public:
  virtual ~FontFace() = default;
  // Units per em and the unscaled line metrics.
  virtual FaceMetrics metrics() const = 0;
  // The glyph id of a code point; 0 when the face lacks it.
  virtual uint32_t glyph_id(char32_t character) const = 0;
  // The unscaled horizontal advance of a glyph in font units; 0 when the face gives none.
  virtual float advance_units(uint32_t glyph_id) const = 0;
  // The glyph's coverage with one em spanning `px` pixels, its outline moved right by `origin_x`
  // pixels (0 <= origin_x < 1) before it is rasterised. A glyph with no outline gives an empty bitmap;
  // none when the glyph cannot be rasterised (damaged outline, a format the rasteriser does not draw).
  virtual std::optional<GlyphBitmap> rasterise(uint32_t glyph_id, float px, float origin_x) = 0;
};

// Parses faces. The FreeType back end is the only real one; tests bring their own.
class FontRasteriser {
 public:
  virtual ~FontRasteriser() = default;
  // Parses face 0 of the bytes (TrueType or OpenType); none when they are not a scalable font.
  virtual std::unique_ptr<FontFace> parse(std::vector<uint8_t> bytes) = 0;
};

// FreeType: no hinting and no embedded bitmaps, so the four quarter-pixel phases stay distinct.
std::unique_ptr<FontRasteriser> make_freetype_rasteriser();

}  // namespace quarlo::text
