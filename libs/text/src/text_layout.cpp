// text_layout.cpp: measuring, glyph positions and run layout into quads.
//
// A run is one line: control characters take no room and draw nothing. The run's origin is the
// top-left of its line box and its baseline lies one ascent below. With an exact raster size and
// snapping, glyph starts are rounded to quarter pixels (the remainder is rasterised as the glyph's
// phase) and the baseline to a whole pixel, so every quad is drawn 1:1 on whole pixels. A ladder size
// is laid out at its pixel size and then scaled about the origin by the draw scale.
#include "quarlo/text/text_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cache_font.h"
#include "utf8_decode.h"

namespace quarlo::text {
namespace {

// round(4 x pen), half away from zero, as a 64-bit integer, saturating, NaN as 0.
int64_t quarter_pixels(float pen) {
  double q = 4.0 * double(pen);
  if (!(q > -9.2e18 && q < 9.2e18)) {
    if (std::isnan(q)) return 0;
    return q > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return int64_t(q + (q >= 0 ? 0.5 : -0.5));  // the conversion truncates towards zero
}

int64_t floor_div4(int64_t q) { return q >= 0 ? q / 4 : -((-(q + 1)) / 4) - 1; }

uint16_t clamp_px(uint16_t px) { return std::clamp(px, min_pixel_size, max_pixel_size); }

// Calls visit(position) for each glyph of the run, in text order.
template <typename Visit>
void for_each_position(const GlyphCache& cache, uint16_t font, uint16_t px, std::string_view text, float start_x,
                       bool snap, Visit&& visit) {
  RunAdvance advance(cache, font, clamp_px(px));
  float pen = start_x;
  for (size_t i = 0; i < text.size();) {
    char32_t c = next_code_point(text, i);
    GlyphPosition p{{c, font, px, 0}, pen};
    if (snap) {
      int64_t q = quarter_pixels(pen);
      int64_t whole = floor_div4(q);
      p.x = float(whole);
      p.key.phase = uint8_t(q - 4 * whole);
    }
    visit(p);
    pen += advance(c);
  }
}

// The key a glyph of the run is cached under: what GlyphCache::glyph makes of font and size.
GlyphKey cached_key(const GlyphCache& cache, uint16_t font, uint16_t px) {
  return {0, font < cache.font_count() ? font : uint16_t(0), clamp_px(px), 0};
}

}  // namespace

float measure_text_width(const GlyphCache& cache, uint16_t font, uint16_t px, std::string_view text) {
  RunAdvance advance(cache, font, clamp_px(px));
  float width = 0;
  for (size_t i = 0; i < text.size();) width += advance(next_code_point(text, i));
  return width;
}

std::vector<GlyphPosition> glyph_positions(const GlyphCache& cache, uint16_t font, uint16_t px,
                                           std::string_view text, float start_x, bool snap) {
  std::vector<GlyphPosition> out;
  for_each_position(cache, font, px, text, start_x, snap, [&](const GlyphPosition& p) { out.push_back(p); });
  return out;
}

float GlyphCache::measure_run(uint16_t font, RasterSize rs, std::string_view text) const {
  float width = measure_text_width(*this, font, rs.pixel_size, text);
  return rs.exact ? width : width * rs.draw_scale;
}

bool GlyphCache::layout(uint16_t font, RasterSize rs, std::string_view text, float origin_x, float origin_y,
                        bool snap) {
  uint64_t before = revision_;
  GlyphKey key = cached_key(*this, font, rs.pixel_size);
  if (!text.empty()) touch(key.font, key.pixel_size);  // every glyph of the run is of this group
  for_each_position(*this, font, rs.pixel_size, text, origin_x, snap && rs.exact, [&](const GlyphPosition& p) {
    key.character = p.key.character;
    key.phase = p.key.phase;
    if (!glyphs_->find(pack_key(key)))
      (void)glyph(font, p.key.character, p.key.pixel_size, p.key.phase);  // only its placement matters here
  });
  return revision_ != before;
}

void GlyphCache::layout_run(uint16_t font, RasterSize rs, std::string_view text, float origin_x, float origin_y,
                            bool snap, std::vector<TextQuad>& out) const {
  bool snapping = snap && rs.exact;
  float baseline = origin_y + line_metrics(font, rs.pixel_size).ascent;
  if (snapping) baseline = std::round(baseline);
  float atlas_w = float(packer_.width()), atlas_h = float(packer_.height());
  size_t first = out.size();
  out.reserve(first + text.size());
  GlyphKey key = cached_key(*this, font, rs.pixel_size);
  for_each_position(*this, font, rs.pixel_size, text, origin_x, snapping, [&](const GlyphPosition& p) {
    key.character = p.key.character;
    key.phase = p.key.phase;
    const GlyphEntry* e = glyphs_->find(pack_key(key));
    if (!e || e->width == 0 || e->height == 0) return;
    out.push_back({p.x + float(e->left), baseline + float(e->top), float(e->width), float(e->height),
                   float(e->x) / atlas_w, float(e->y) / atlas_h, float(e->x + e->width) / atlas_w,
                   float(e->y + e->height) / atlas_h});
  });
  if (rs.exact) return;
  RunScale run{rs.draw_scale, origin_x, origin_y, false};
  for (size_t i = first; i < out.size(); ++i) out[i] = scale_glyph_quad(run, out[i]);
}

TextQuad scale_glyph_quad(const RunScale& run, TextQuad q) {
  if (run.unscaled) return q;
  q.x = run.origin_x + (q.x - run.origin_x) * run.scale;
  q.y = run.origin_y + (q.y - run.origin_y) * run.scale;
  q.width *= run.scale;
  q.height *= run.scale;
  return q;
}

}  // namespace quarlo::text
