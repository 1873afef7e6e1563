// glyph_cache.cpp: glyph lookup, rasterisation, placement with eviction before growth, re-packs.
//
// Every lookup stamps its (font, pixel size) group with the current frame. Placing a glyph asks the
// packer; on the first failure of a placement the groups unused for more than 180 frames are dropped and
// the atlas re-packed at its size; after that it grows one side at a time until the glyph fits or the
// largest side is reached. A re-pack copies pixels out of the old atlas into a new packer, tallest
// glyphs first; nothing is rasterised twice. A glyph that finds no room keeps an empty rectangle for as
// long as it stays cached, so it draws nothing but still moves the pen.
#include "quarlo/text/glyph_cache.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "cache_font.h"
#include "glyph_table.h"
#include "quarlo/log/log.h"
#include "utf8_decode.h"

namespace quarlo::text {
namespace {

constexpr std::string_view log_target = "quarlo_text::glyph_cache";
constexpr std::string_view evict_target = "quarlo_text::glyph_cache::evict";
constexpr float default_units_per_em = 1000;

uint32_t group_of(uint16_t font, uint16_t px) { return uint32_t(font) << 16 | px; }

uint16_t clamp_px(uint16_t px) { return std::clamp(px, min_pixel_size, max_pixel_size); }

}  // namespace

MissingGlyphBox missing_glyph_box(uint16_t px) {
  BoxSize b = box_size(px);
  MissingGlyphBox box;
  box.stroke = b.stroke;
  box.advance = float(b.w + 2 * b.side);
  box.bitmap.width = uint32_t(b.w);
  box.bitmap.height = uint32_t(b.h);
  box.bitmap.left = b.side;
  box.bitmap.top = -b.h;
  box.bitmap.coverage.assign(size_t(b.w) * size_t(b.h), 0);
  for (int32_t y = 0; y < b.h; ++y)
    for (int32_t x = 0; x < b.w; ++x)
      if (x < b.stroke || y < b.stroke || x + b.stroke >= b.w || y + b.stroke >= b.h)
        box.bitmap.coverage[size_t(y) * size_t(b.w) + size_t(x)] = 255;
  return box;
}

float units_scale(const FaceMetrics& metrics, uint16_t px) {
  float upem = metrics.units_per_em > 0 ? metrics.units_per_em : default_units_per_em;
  return float(px) / upem;
}

GlyphCache::GlyphCache() : GlyphCache(512, 512, 4096) {}

GlyphCache::GlyphCache(uint32_t width, uint32_t height, uint32_t largest, std::unique_ptr<FontRasteriser> rasteriser)
    : rasteriser_(std::move(rasteriser)), packer_(width, height, largest), glyphs_(std::make_unique<GlyphTable>()) {}

GlyphCache::~GlyphCache() = default;
GlyphCache::GlyphCache(GlyphCache&&) noexcept = default;
GlyphCache& GlyphCache::operator=(GlyphCache&&) noexcept = default;

std::optional<uint16_t> GlyphCache::add_font(std::vector<uint8_t> bytes) {
  if (!rasteriser_ || fonts_.size() > UINT16_MAX) return std::nullopt;
  std::unique_ptr<FontFace> face = rasteriser_->parse(std::move(bytes));
  if (!face) return std::nullopt;
  auto font = std::make_unique<Font>();
  font->metrics = face->metrics();
  font->face = std::move(face);
  fonts_.push_back(std::move(font));
  return uint16_t(fonts_.size() - 1);
}

const GlyphCache::Font* GlyphCache::font_at(uint16_t font) const {
  return font < fonts_.size() ? fonts_[font].get() : nullptr;
}

void GlyphCache::touch(uint16_t font, uint16_t px) {
  uint32_t group = group_of(font, px);
  if (group == touched_group_ && touched_frame_ == frame_) return;
  last_used_[group] = frame_;
  touched_group_ = group;
  touched_frame_ = frame_;
}

GlyphEntry GlyphCache::glyph(uint16_t font, char32_t character, uint16_t px, uint8_t phase) {
  if (font >= fonts_.size()) font = 0;
  GlyphKey key{character, font, clamp_px(px), uint8_t(phase & 3)};
  touch(key.font, key.pixel_size);
  uint64_t packed = pack_key(key);
  if (const GlyphEntry* cached = glyphs_->find(packed)) return *cached;

  std::vector<uint8_t> coverage;
  GlyphEntry entry = rasterise(key, coverage);
  if (entry.width != 0 && entry.height != 0) {
    if (std::optional<AtlasPos> pos = place(entry.width, entry.height)) {
      packer_.blit(*pos, entry.width, entry.height, coverage);
      entry.x = pos->x;
      entry.y = pos->y;
      ++revision_;
    } else {
      if (!full_logged_) {
        full_logged_ = true;
        QLOG(Error, log_target, "[text] glyph atlas full at ({}, {}); new glyphs draw nothing", packer_.width(),
             packer_.height());
      }
      entry.x = entry.y = entry.width = entry.height = 0;
    }
  }
  glyphs_->insert(packed, entry);
  return entry;
}

const GlyphEntry* GlyphCache::find(const GlyphKey& key) const {
  GlyphKey k{key.character, key.font >= fonts_.size() ? uint16_t(0) : key.font, clamp_px(key.pixel_size),
             uint8_t(key.phase & 3)};
  return glyphs_->find(pack_key(k));
}

GlyphEntry GlyphCache::rasterise(const GlyphKey& key, std::vector<uint8_t>& coverage) {
  ++stats_.rasterised;
  GlyphEntry entry;
  Font* font = key.font < fonts_.size() ? fonts_[key.font].get() : nullptr;
  if (!font || is_control(key.character)) return entry;
  const Font::CharInfo& info = font->info(key.character);
  if (info.glyph_id == 0) {
    MissingGlyphBox box = missing_glyph_box(key.pixel_size);
    entry = {0, 0, box.bitmap.width, box.bitmap.height, box.bitmap.left, box.bitmap.top, box.advance};
    coverage = std::move(box.bitmap.coverage);
    return entry;
  }
  entry.advance = info.advance_units * units_scale(font->metrics, key.pixel_size);
  std::optional<GlyphBitmap> bitmap = font->face->rasterise(info.glyph_id, float(key.pixel_size), float(key.phase) / 4.0f);
  if (!bitmap) {
    if (!refused_logged_) {
      refused_logged_ = true;
      QLOG(Warn, log_target, "[text] glyph U+{:04X} of font {} at {} px could not be rasterised; it draws nothing",
           uint32_t(key.character), key.font, key.pixel_size);
    }
    return entry;
  }
  entry.width = bitmap->width;
  entry.height = bitmap->height;
  entry.left = bitmap->left;
  entry.top = bitmap->top;
  coverage = std::move(bitmap->coverage);
  if (coverage.size() < size_t(entry.width) * entry.height) entry.width = entry.height = 0;
  return entry;
}

float GlyphCache::advance(uint16_t font, uint16_t px, char32_t character) const {
  return RunAdvance(*this, font, clamp_px(px))(character);
}

LineMetrics GlyphCache::line_metrics(uint16_t font, uint16_t px) const {
  const Font* f = font_at(font);
  if (!f) return {};
  float s = units_scale(f->metrics, clamp_px(px));
  return {f->metrics.ascent * s, f->metrics.descent * s, f->metrics.line_gap * s};
}

RasterSize GlyphCache::raster_size(uint16_t font, std::string_view text, float size, float scale) {
  return chooser_.choose(font, text, size, scale);
}

RasterSize GlyphCache::raster_size_ui(uint16_t font, std::string_view text, float size, float scale) const {
  return chooser_.lookup(font, text, size, scale);
}

void GlyphCache::begin_frame() {
  ++frame_;
  chooser_.begin_frame();
}

std::vector<uint8_t> GlyphCache::copy_region(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const {
  return packer_.copy_region({x, y}, width, height);
}

std::optional<AtlasPos> GlyphCache::place(uint32_t width, uint32_t height) {
  bool tried_eviction = false;
  for (;;) {
    if (std::optional<AtlasPos> pos = packer_.allocate(width, height)) return pos;
    if (!tried_eviction) {
      tried_eviction = true;
      if (evict_unused()) continue;
    }
    if (!grow()) return std::nullopt;
  }
}

bool GlyphCache::evict_unused() {
  std::vector<uint32_t> old;
  for (const auto& [group, last] : last_used_)
    if (frame_ - std::min(last, frame_) > eviction_age) old.push_back(group);
  if (old.empty()) return false;
  std::sort(old.begin(), old.end());
  size_t removed = glyphs_->erase_if([&](uint64_t key, const GlyphEntry&) {
    GlyphKey k = unpack_key(key);
    return std::binary_search(old.begin(), old.end(), group_of(k.font, k.pixel_size));
  });
  for (uint32_t group : old) last_used_.erase(group);
  touched_group_ = UINT32_MAX;
  repack(packer_.width(), packer_.height());
  QLOG(Debug, evict_target, "[text] glyph atlas evicted {} sizes ({} glyphs) unused for {} frames", old.size(),
       removed, eviction_age);
  return true;
}

bool GlyphCache::grow() {
  std::optional<AtlasSize> next = packer_.grown_size();
  if (!next) return false;
  repack(next->width, next->height);
  ++stats_.grew;
  QLOG(Info, log_target, "[text] glyph atlas grew to {}x{} ({} glyphs re-packed)", next->width, next->height,
       glyphs_->size());
  return true;
}

void GlyphCache::repack(uint32_t width, uint32_t height) {
  AtlasPacker next(width, height, packer_.largest());
  std::vector<std::pair<uint64_t, GlyphEntry*>> placed;
  glyphs_->for_each([&](uint64_t key, GlyphEntry& entry) {
    if (entry.width != 0 && entry.height != 0) placed.emplace_back(key, &entry);
  });
  std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
    if (a.second->height != b.second->height) return a.second->height > b.second->height;
    return a.second->width > b.second->width;
  });
  std::vector<uint64_t> lost;  // never expected: the new atlas is no smaller and holds no more glyphs
  for (auto& [key, entry] : placed) {
    std::optional<AtlasPos> pos = next.allocate(entry->width, entry->height);
    if (!pos) {
      lost.push_back(key);
      continue;
    }
    next.blit(*pos, entry->width, entry->height, packer_.copy_region({entry->x, entry->y}, entry->width, entry->height));
    entry->x = pos->x;
    entry->y = pos->y;
  }
  if (!lost.empty())  // rasterised again on next use
    (void)glyphs_->erase_if([&](uint64_t key, const GlyphEntry&) {
      return std::find(lost.begin(), lost.end(), key) != lost.end();
    });
  packer_ = std::move(next);
  packer_.mark_all_dirty();
  ++version_;
  ++revision_;
  ++stats_.repacked;
}

}  // namespace quarlo::text
