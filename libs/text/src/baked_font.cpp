// baked_font.cpp: the world-text bake, its measuring and layout, and the coverage-to-RGBA conversion.
//
// The bake walks faces, then sizes, then characters 32..126, filling rows left to right with glyphs two
// pixels apart and rows two pixels apart. An attempt whose image runs out of rows is dropped whole and
// the next, larger size tried; the third failure gives no font.
#include "quarlo/text/baked_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "utf8_decode.h"

namespace quarlo::text {
namespace {

constexpr uint32_t bake_attempts = 3;
constexpr uint32_t bake_gap = 2;           // pixels between glyphs and between rows
constexpr float fallback_ascent = 0.8f;    // x px, for a face without line metrics

uint32_t side_for(double base, double s) {
  double v = std::floor(base * s + 3.0);
  if (v >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max() & ~3u;
  return uint32_t(v) & ~3u;
}

uint32_t doubled(uint32_t v) { return v > std::numeric_limits<uint32_t>::max() / 2 ? std::numeric_limits<uint32_t>::max() : v * 2; }

// A side above this is refused: no GPU takes such a texture, and the image would not fit in memory.
constexpr uint32_t largest_bake_side = 16384;

// One character of one face and size, rasterised once for every attempt.
struct Raster {
  GlyphBitmap bitmap;
  float advance = 0;
};

// Places every raster in an image of `size`; false when they do not all fit.
bool place_all(std::span<const Raster> rasters, AtlasSize size, std::vector<BakedFace>& faces,
               std::vector<uint8_t>& pixels) {
  if (size.width > largest_bake_side || size.height > largest_bake_side) return false;
  pixels.assign(size_t(size.width) * size.height, 0);
  uint32_t x = 0, y = 0, row_height = 0;
  for (size_t i = 0; i < rasters.size(); ++i) {
    const Raster& r = rasters[i];
    BakedGlyph& g = faces[i / baked_glyph_count].glyphs[i % baked_glyph_count];
    g = BakedGlyph{};
    g.advance = r.advance;
    uint32_t w = r.bitmap.width, h = r.bitmap.height;
    if (w == 0 || h == 0) continue;
    if (w > size.width) return false;
    if (uint64_t(x) + w > size.width) {
      x = 0;
      y += row_height + bake_gap;
      row_height = 0;
    }
    if (uint64_t(y) + h > size.height) return false;
    for (uint32_t row = 0; row < h; ++row)
      std::memcpy(&pixels[size_t(y + row) * size.width + x], &r.bitmap.coverage[size_t(row) * w], w);
    // The bitmap's bottom offset (y up) is -(top + height); top and bottom below are y down.
    g.left = float(r.bitmap.left);
    g.top = float(r.bitmap.top);
    g.right = float(r.bitmap.left) + float(w);
    g.bottom = float(r.bitmap.top) + float(h);
    g.x0 = uint16_t(x), g.y0 = uint16_t(y), g.x1 = uint16_t(x + w), g.y1 = uint16_t(y + h);
    x += w + bake_gap;
    row_height = std::max(row_height, h);
  }
  return true;
}

}  // namespace

AtlasSize bake_atlas_size(uint32_t attempt, float scale) {
  double s = std::isnan(scale) ? 1.0 : std::max(double(scale), 1.0);
  AtlasSize size{side_for(1024, s), side_for(512, s)};
  for (uint32_t k = 0; k < attempt; ++k) {
    if (k % 2 == 0) size.height = doubled(size.height);
    else size.width = doubled(size.width);
  }
  return size;
}

std::optional<BakedFont> BakedFont::bake(std::span<const uint8_t> regular, std::span<const uint8_t> bold,
                                         std::span<const float> sizes, float scale) {
  std::unique_ptr<FontRasteriser> rasteriser = make_freetype_rasteriser();
  return bake(*rasteriser, regular, bold, sizes, scale);
}

std::optional<BakedFont> BakedFont::bake(FontRasteriser& rasteriser, std::span<const uint8_t> regular,
                                         std::span<const uint8_t> bold, std::span<const float> sizes, float scale) {
  std::unique_ptr<FontFace> faces[2] = {rasteriser.parse({regular.begin(), regular.end()}),
                                        rasteriser.parse({bold.begin(), bold.end()})};
  if (!faces[0] || !faces[1]) return std::nullopt;

  BakedFont font;
  font.faces_.resize(2 * sizes.size());
  std::vector<Raster> rasters;
  rasters.reserve(font.faces_.size() * baked_glyph_count);
  for (size_t f = 0; f < 2; ++f) {
    FontFace& face = *faces[f];
    FaceMetrics m = face.metrics();
    float upem = m.units_per_em > 0 ? m.units_per_em : 1000.0f;
    for (size_t i = 0; i < sizes.size(); ++i) {
      float px = sizes[i] * scale;
      BakedFace& baked = font.faces_[f * sizes.size() + i];
      baked.nominal_size = sizes[i];
      baked.ascent = m.has_line_metrics ? m.ascent * px / upem : fallback_ascent * px;
      for (char32_t c = first_baked_character; c <= last_baked_character; ++c) {
        uint32_t id = face.glyph_id(c);  // 0: the face's own missing glyph
        Raster r;
        r.advance = face.advance_units(id) * px / upem;
        if (std::optional<GlyphBitmap> bitmap = face.rasterise(id, px, 0)) r.bitmap = std::move(*bitmap);
        if (r.bitmap.coverage.size() < size_t(r.bitmap.width) * r.bitmap.height) r.bitmap = {};
        rasters.push_back(std::move(r));
      }
    }
  }
  for (uint32_t attempt = 0; attempt < bake_attempts; ++attempt) {
    AtlasSize size = bake_atlas_size(attempt, scale);
    if (place_all(rasters, size, font.faces_, font.pixels_)) {
      font.size_ = size;
      return font;
    }
  }
  return std::nullopt;
}

size_t BakedFont::glyph_index(char32_t character) {
  if (character >= first_baked_character && character <= last_baked_character)
    return size_t(character - first_baked_character);
  return size_t(U'?' - first_baked_character);
}

float BakedFont::scale_for(size_t face, float bake_scale, float size) const {
  if (face >= faces_.size()) return 0;
  return size / (bake_scale * faces_[face].nominal_size);
}

float BakedFont::measure(size_t face, std::string_view text, float scale) const {
  if (face >= faces_.size()) return 0;
  float sum = 0;
  for (size_t i = 0; i < text.size();) sum += faces_[face].glyphs[glyph_index(next_code_point(text, i))].advance;
  return scale * sum;
}

std::vector<TextQuad> BakedFont::layout(size_t face, std::string_view text, float x, float y, AtlasSize atlas,
                                        float scale) const {
  std::vector<TextQuad> out;
  if (face >= faces_.size()) return out;
  const BakedFace& f = faces_[face];
  float baseline = y + scale * f.ascent;
  float pen = x;
  float aw = float(atlas.width), ah = float(atlas.height);
  for (size_t i = 0; i < text.size();) {
    const BakedGlyph& g = f.glyphs[glyph_index(next_code_point(text, i))];
    float w = (g.right - g.left) * scale, h = (g.bottom - g.top) * scale;
    if (w > 0 && h > 0)
      out.push_back({pen + g.left * scale, baseline + g.top * scale, w, h, float(g.x0) / aw, float(g.y0) / ah,
                     float(g.x1) / aw, float(g.y1) / ah});
    pen += g.advance * scale;
  }
  return out;
}

std::vector<uint8_t> coverage_to_rgba(std::span<const uint8_t> coverage) {
  std::vector<uint8_t> out(coverage.size() * 4, 255);
  for (size_t i = 0; i < coverage.size(); ++i) out[i * 4 + 3] = coverage[i];
  return out;
}

}  // namespace quarlo::text
