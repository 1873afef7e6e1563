// atlas.cpp: atlas layout, cell lookup and the signed-distance rendering of the script icons.
//
// Rows are the sizes stacked top to bottom, each cell padded by one transparent texel on every side, so
// any two cells are at least two texels apart and linear sampling never bleeds between them. Coverage
// is 0.5 minus the distance in pixels to the nearest piece, clamped: edges fall off across one pixel,
// and strokes never go thinner than 1.5 pixels.
#include "quarlo/ui_components/icons/atlas.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarlo::ui {
namespace {

constexpr uint32_t kPad = 1;

uint32_t atlas_width() { return (kIconAtlasSizes.back() + 2 * kPad) * kScriptIconCount; }

uint32_t atlas_height() {
  uint32_t h = 0;
  for (uint32_t s : kIconAtlasSizes) h += s + 2 * kPad;
  return h;
}

}  // namespace

std::array<uint32_t, 2> icon_atlas_size() { return {atlas_width(), atlas_height()}; }

std::optional<IconCell> script_icon_cell(ScriptIcon icon, uint32_t size) {
  const uint32_t i = static_cast<uint8_t>(icon);
  if (i >= kScriptIconCount) return std::nullopt;
  uint32_t y = kPad;
  for (uint32_t s : kIconAtlasSizes) {
    if (s == size) {
      const uint32_t x = (s + 2 * kPad) * i + kPad;
      const float w = float(atlas_width());
      const float h = float(atlas_height());
      return IconCell{x, y, {float(x) / w, float(y) / h}, {float(x + s) / w, float(y + s) / h}, s};
    }
    y += s + 2 * kPad;
  }
  return std::nullopt;
}

CellPick pick_cell_size(float px) {
  uint32_t nearest = kIconAtlasSizes[0];
  for (uint32_t s : kIconAtlasSizes)
    if (std::fabs(float(s) - px) < std::fabs(float(nearest) - px)) nearest = s;
  if (std::fabs(float(nearest) - px) <= 0.15f * px) return {nearest, float(nearest)};
  for (uint32_t s : kIconAtlasSizes)
    if (float(s) >= px) return {s, px};
  return {kIconAtlasSizes.back(), px};
}

float icon_coverage(ScriptIcon icon, uint32_t size, Vec2 p) {
  const IconShape& shape = script_icon_shape(icon);
  const float k = float(size) / 24;
  const Vec2 q{p.x / k, p.y / k};
  const float half = std::max(2 * k, 1.5f) * 0.5f;
  // The nearest stroke segment is found on squared distances; one root then gives the same minimum.
  float seg2 = std::numeric_limits<float>::infinity();
  for (const auto& line : shape.polylines) {
    for (size_t i = 1; i < line.size(); ++i) seg2 = std::min(seg2, segment_distance_squared(q, line[i - 1], line[i]));
  }
  float d = std::numeric_limits<float>::max();
  if (seg2 != std::numeric_limits<float>::infinity()) d = std::sqrt(seg2) * k - half;
  for (const IconArc& arc : shape.arcs) d = std::min(d, arc_distance(q, arc) * k - half);
  for (const IconFill& fill : shape.fills) d = std::min(d, fill_distance(q, fill) * k);
  return std::clamp(0.5f - d, 0.0f, 1.0f);
}

IconAtlasImage build_icon_atlas() {
  IconAtlasImage img;
  img.width = atlas_width();
  img.height = atlas_height();
  img.pixels.assign(size_t(img.width) * img.height * 4, 255);
  for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 0;
  for (uint32_t s : kIconAtlasSizes) {
    for (uint32_t i = 0; i < kScriptIconCount; ++i) {
      const ScriptIcon icon = static_cast<ScriptIcon>(i);
      const IconCell c = *script_icon_cell(icon, s);
      for (uint32_t y = 0; y < s; ++y) {
        for (uint32_t x = 0; x < s; ++x) {
          const float a = icon_coverage(icon, s, {float(x) + 0.5f, float(y) + 0.5f});
          const float v = std::clamp(std::round(a * 255), 0.0f, 255.0f);
          img.pixels[((size_t(c.x) + x) + (size_t(c.y) + y) * img.width) * 4 + 3] = uint8_t(v);
        }
      }
    }
  }
  return img;
}

}  // namespace quarlo::ui
