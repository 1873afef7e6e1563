// atlas_packer.h: the glyph atlas: an 8-bit coverage image filled shelf by shelf, one dirty rectangle.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quarlo::text {

struct AtlasPos {
  uint32_t x = 0;
  uint32_t y = 0;
  bool operator==(const AtlasPos&) const = default;
};

struct AtlasRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const AtlasRect&) const = default;
};

struct AtlasSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const AtlasSize&) const = default;
};

// A row of rectangles. Its height is fixed when it opens; rectangles are added left to right.
struct Shelf {
  uint32_t y = 0;       // top row
  uint32_t height = 0;  // tallest rectangle the shelf takes, plus its gap row
  uint32_t x = 0;       // next free column
};

// Rectangles never move and space is never freed: the glyph cache reclaims space by building a new
// packer and copying every glyph over. Every rectangle keeps one free column to its right and one free
// row below it, so bilinear sampling at a glyph's edge never reads its neighbour.
class AtlasPacker {
 public:
  // Sides below 1 become 1; `largest` is raised to at least both sides.
  AtlasPacker(uint32_t width, uint32_t height, uint32_t largest);

  // The top-left corner for a w x h rectangle, or none (nothing changes) when it does not fit.
  std::optional<AtlasPos> allocate(uint32_t w, uint32_t h);
  // Copies w x h bytes (rows of w) to pos and adds the rectangle to the dirty one. The rectangle must
  // lie inside the atlas and `source` hold at least w x h bytes.
  void blit(AtlasPos pos, uint32_t w, uint32_t h, std::span<const uint8_t> source);
  // The w x h pixels at pos, row-major; the rectangle must lie inside the atlas.
  std::vector<uint8_t> copy_region(AtlasPos pos, uint32_t w, uint32_t h) const;

  void mark_dirty(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);  // corners, x1 and y1 exclusive
  void mark_all_dirty();
  // The pixels changed since the last take, and the packer is clean again.
  std::optional<AtlasRect> take_dirty();

  // The next size the atlas may grow to: the smaller side doubled (the height when both are equal);
  // none when that passes the largest side.
  std::optional<AtlasSize> grown_size() const;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t largest() const { return largest_; }
  std::span<const uint8_t> pixels() const { return pixels_; }
  std::span<const Shelf> shelves() const { return shelves_; }

 private:
  bool inside(AtlasPos pos, uint32_t w, uint32_t h) const;

  std::vector<uint8_t> pixels_;  // width x height, row-major
  std::vector<Shelf> shelves_;   // creation order, top to bottom
  uint32_t width_ = 1;
  uint32_t height_ = 1;
  uint32_t largest_ = 1;
  bool dirty_ = false;
  uint32_t dirty_x0_ = 0, dirty_y0_ = 0, dirty_x1_ = 0, dirty_y1_ = 0;  // valid while dirty_
};

}  // namespace quarlo::text
