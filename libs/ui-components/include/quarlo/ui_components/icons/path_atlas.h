// path_atlas.h: registry icons rasterised once per (icon, size) into one growing per-thread RGBA image.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarlo/ui_components/icons/icon_draw.h"

namespace quarlo::ui {

struct PathAtlasEntry {
  uint32_t x = 0;  // top-left pixel of the icon, inside its tile's padding
  uint32_t y = 0;
  uint64_t version = 0;  // the atlas version right after this icon was drawn
  uint32_t size = 0;
  friend bool operator==(const PathAtlasEntry&, const PathAtlasEntry&) = default;
};

struct AtlasShelf {
  uint32_t y = 0;
  uint32_t height = 0;  // the one tile side it holds
  uint32_t next_x = 0;
};

// Only grows: tiles never move, the width stays 512 and the height doubles from 256 up to 8192 by
// appending rows, so no pixel ever changes its offset. Coverage goes to alpha only (white elsewhere).
struct PathAtlas {
  std::vector<uint8_t> pixels;  // RGBA8, rows from the top
  std::vector<AtlasShelf> shelves;  // in creation order
  std::unordered_map<uint64_t, PathAtlasEntry> entries;  // by (IconId << 32 | size)
  uint32_t width = 512;
  uint32_t height = 256;
  uint64_t version = 0;  // icons drawn so far
  uint32_t next_y = 0;   // first row below the last shelf

  static PathAtlas create();
  // Draws the icon first when the pair is new; none (storing nothing) when it cannot.
  std::optional<PathAtlasEntry> get_or_insert(IconId icon, uint32_t size);
  // The top-left corner of a free tile x tile square, growing the image when needed.
  std::optional<std::pair<uint32_t, uint32_t>> allocate(uint32_t tile);
};

// The calling thread's atlas, created by its first lookup with a non-zero icon and size.
std::optional<PathAtlasEntry> path_atlas_lookup(IconId icon, uint32_t size);

// The calling thread's atlas, or null before its first lookup; for a host that uploads the image.
const PathAtlas* thread_path_atlas();

}  // namespace quarlo::ui
