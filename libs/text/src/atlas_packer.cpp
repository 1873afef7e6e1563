// atlas_packer.cpp: shelf packing with a one-pixel gap, blits and the pending dirty rectangle.
//
// A shelf takes a rectangle (plus its gap) when it is at least as tall and not much taller: up to
// a quarter more plus one row. Taller shelves would waste their height on small glyphs, so a small
// glyph opens a shelf of its own instead. Earlier shelves keep taking rectangles that meet the rule.
#include "quarlo/text/atlas_packer.h"

#include <algorithm>
#include <cstring>

#include "quarlo/core/check.h"

namespace quarlo::text {

AtlasPacker::AtlasPacker(uint32_t width, uint32_t height, uint32_t largest)
    : width_(std::max(width, 1u)),
      height_(std::max(height, 1u)),
      largest_(std::max({largest, width_, height_})) {
  pixels_.assign(size_t(width_) * height_, 0);
}

std::optional<AtlasPos> AtlasPacker::allocate(uint32_t w, uint32_t h) {
  uint64_t cell_w = uint64_t(w) + 1;
  uint64_t cell_h = uint64_t(h) + 1;
  if (cell_w > width_) return std::nullopt;
  for (Shelf& s : shelves_) {
    if (s.height >= cell_h && s.height <= cell_h + cell_h / 4 + 1 && s.x + cell_w <= width_) {
      AtlasPos pos{s.x, s.y};
      s.x += uint32_t(cell_w);
      return pos;
    }
  }
  uint64_t y = shelves_.empty() ? 0 : uint64_t(shelves_.back().y) + shelves_.back().height;
  if (y + cell_h > height_) return std::nullopt;
  shelves_.push_back({uint32_t(y), uint32_t(cell_h), uint32_t(cell_w)});
  return AtlasPos{0, uint32_t(y)};
}

bool AtlasPacker::inside(AtlasPos pos, uint32_t w, uint32_t h) const {
  return uint64_t(pos.x) + w <= width_ && uint64_t(pos.y) + h <= height_;
}

void AtlasPacker::blit(AtlasPos pos, uint32_t w, uint32_t h, std::span<const uint8_t> source) {
  QUARLO_CHECK(inside(pos, w, h), "blit outside the atlas");
  QUARLO_CHECK(source.size() >= size_t(w) * h, "blit source shorter than its rectangle");
  if (w == 0 || h == 0) return;
  for (uint32_t r = 0; r < h; ++r)
    std::memcpy(&pixels_[size_t(pos.y + r) * width_ + pos.x], &source[size_t(r) * w], w);
  mark_dirty(pos.x, pos.y, pos.x + w, pos.y + h);
}

std::vector<uint8_t> AtlasPacker::copy_region(AtlasPos pos, uint32_t w, uint32_t h) const {
  QUARLO_CHECK(inside(pos, w, h), "copy_region outside the atlas");
  std::vector<uint8_t> out(size_t(w) * h);
  for (uint32_t r = 0; r < h && w > 0; ++r)
    std::memcpy(&out[size_t(r) * w], &pixels_[size_t(pos.y + r) * width_ + pos.x], w);
  return out;
}

void AtlasPacker::mark_dirty(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  if (dirty_) {
    dirty_x0_ = std::min(dirty_x0_, x0);
    dirty_y0_ = std::min(dirty_y0_, y0);
    dirty_x1_ = std::max(dirty_x1_, x1);
    dirty_y1_ = std::max(dirty_y1_, y1);
  } else {
    dirty_ = true;
    dirty_x0_ = x0, dirty_y0_ = y0, dirty_x1_ = x1, dirty_y1_ = y1;
  }
}

void AtlasPacker::mark_all_dirty() { mark_dirty(0, 0, width_, height_); }

std::optional<AtlasRect> AtlasPacker::take_dirty() {
  if (!dirty_) return std::nullopt;
  dirty_ = false;
  return AtlasRect{dirty_x0_, dirty_y0_, dirty_x1_ - dirty_x0_, dirty_y1_ - dirty_y0_};
}

std::optional<AtlasSize> AtlasPacker::grown_size() const {
  uint64_t w = width_, h = height_;
  if (w < h) w *= 2;
  else h *= 2;
  if (w > largest_ || h > largest_) return std::nullopt;
  return AtlasSize{uint32_t(w), uint32_t(h)};
}

}  // namespace quarlo::text
