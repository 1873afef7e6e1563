// path_atlas.cpp: shelf packing (one tile side per shelf, first fit in creation order) and growth.
#include "quarlo/ui_components/icons/path_atlas.h"

#include <memory>

#include "quarlo/ui_components/icons/raster.h"
#include "quarlo/ui_components/icons/registry.h"

namespace quarlo::ui {
namespace {

constexpr uint32_t kMaxHeight = 8192;

// Created by the thread's first lookup of a real icon and size; used by one lookup at a time.
thread_local std::unique_ptr<PathAtlas> g_atlas;

void append_blank_rows(std::vector<uint8_t>& pixels, size_t texels) {
  const size_t at = pixels.size();
  pixels.resize(at + texels * 4, 255);
  for (size_t i = at + 3; i < pixels.size(); i += 4) pixels[i] = 0;
}

}  // namespace

PathAtlas PathAtlas::create() {
  PathAtlas a;
  append_blank_rows(a.pixels, size_t(a.width) * a.height);
  return a;
}

std::optional<std::pair<uint32_t, uint32_t>> PathAtlas::allocate(uint32_t t) {
  if (t > width) return std::nullopt;
  for (AtlasShelf& s : shelves) {
    if (s.height == t && s.next_x + t <= width) {
      const uint32_t x = s.next_x;
      s.next_x += t;
      return std::pair{x, s.y};
    }
  }
  for (;;) {
    if (next_y + t <= height) {
      shelves.push_back(AtlasShelf{next_y, t, t});
      const uint32_t y = next_y;
      next_y += t;
      return std::pair{0u, y};
    }
    if (height * 2 > kMaxHeight) return std::nullopt;
    append_blank_rows(pixels, size_t(width) * height);
    height *= 2;
  }
}

std::optional<PathAtlasEntry> PathAtlas::get_or_insert(IconId icon, uint32_t size) {
  const uint64_t key = uint64_t(icon) << 32 | size;
  if (const auto it = entries.find(key); it != entries.end()) return it->second;
  const std::shared_ptr<const PathIcon> path = registry_icon(icon);
  if (!path) return std::nullopt;
  const auto tile = allocate(size + 2);
  if (!tile) return std::nullopt;
  const std::vector<uint8_t> coverage = rasterize_path_icon(*path, size);
  const uint32_t x0 = tile->first + 1, y0 = tile->second + 1;
  for (uint32_t r = 0; r < size; ++r)
    for (uint32_t c = 0; c < size; ++c)
      pixels[((size_t(y0) + r) * width + x0 + c) * 4 + 3] = coverage[size_t(r) * size + c];
  version += 1;
  const PathAtlasEntry e{x0, y0, version, size};
  entries.emplace(key, e);
  return e;
}

std::optional<PathAtlasEntry> path_atlas_lookup(IconId icon, uint32_t size) {
  if (icon == 0 || size == 0) return std::nullopt;
  if (!g_atlas) g_atlas = std::make_unique<PathAtlas>(PathAtlas::create());
  return g_atlas->get_or_insert(icon, size);
}

const PathAtlas* thread_path_atlas() { return g_atlas.get(); }

}  // namespace quarlo::ui
