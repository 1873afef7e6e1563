// baked_font.h: printable ASCII of a regular and a bold face baked at a few sizes into one image.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarlo/text/atlas_packer.h"
#include "quarlo/text/font_face.h"
#include "quarlo/text/text_quad.h"

namespace quarlo::text {

inline constexpr char32_t first_baked_character = 32;
inline constexpr char32_t last_baked_character = 126;
inline constexpr size_t baked_glyph_count = last_baked_character - first_baked_character + 1;

// Pixels relative to the pen point on the baseline, y down. A glyph without a bitmap (the space) holds
// only its advance.
struct BakedGlyph {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  float advance = 0;
  uint16_t x0 = 0;  // atlas rectangle, pixels; x1 and y1 exclusive
  uint16_t y0 = 0;
  uint16_t x1 = 0;
  uint16_t y1 = 0;
  bool operator==(const BakedGlyph&) const = default;
};

struct BakedFace {
  std::array<BakedGlyph, baked_glyph_count> glyphs{};  // character c at c - 32
  float nominal_size = 0;                              // the size from the bake's list
  float ascent = 0;                                    // pixels at that size x the bake scale
};

// World text under a 2D camera draws a baked size scaled to the size on screen. Baking is done once;
// drawing reads only the tables.
class BakedFont {
 public:
  // Both faces at every size x scale. None when a face does not parse or three atlas sizes are too small.
  static std::optional<BakedFont> bake(std::span<const uint8_t> regular, std::span<const uint8_t> bold,
                                       std::span<const float> sizes, float scale);
  static std::optional<BakedFont> bake(FontRasteriser& rasteriser, std::span<const uint8_t> regular,
                                       std::span<const uint8_t> bold, std::span<const float> sizes, float scale);

  // c - 32 for printable ASCII, else the index of "?".
  static size_t glyph_index(char32_t character);
  // The factor that draws a face baked under `bake_scale` at `size`.
  float scale_for(size_t face, float bake_scale, float size) const;
  // The text's width (UTF-8, no kerning) at `scale`.
  float measure(size_t face, std::string_view text, float scale) const;
  // Quads of the text with its line box's top-left at (x, y); uvs over an atlas of `atlas` pixels.
  std::vector<TextQuad> layout(size_t face, std::string_view text, float x, float y, AtlasSize atlas,
                               float scale) const;

  // Face f (0 regular, 1 bold) at size index i is faces()[f x sizes + i].
  std::span<const BakedFace> faces() const { return faces_; }
  std::span<const uint8_t> pixels() const { return pixels_; }  // width x height coverage, row-major
  AtlasSize size() const { return size_; }

 private:
  std::vector<BakedFace> faces_;
  std::vector<uint8_t> pixels_;
  AtlasSize size_;
};

// The atlas size of a bake attempt (0, 1, 2): 1024 x 512 times max(scale, 1), then the height and the
// width doubled in turn.
AtlasSize bake_atlas_size(uint32_t attempt, float scale);

// 8-bit coverage as white RGBA8 with that alpha: the form every text atlas is uploaded in.
std::vector<uint8_t> coverage_to_rgba(std::span<const uint8_t> coverage);

}  // namespace quarlo::text
