// atlas.h: the script icon atlas: every icon at six pixel sizes in one white RGBA image, alpha = coverage.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quarlo/ui_components/icons/geometry.h"
#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {

// ORDER: one atlas row per size, top to bottom; `pick_cell_size` relies on the ascending order.
inline constexpr std::array<uint32_t, 6> kIconAtlasSizes = {12, 16, 20, 24, 32, 48};

struct IconCell {
  uint32_t x = 0;  // top-left texel, padding excluded
  uint32_t y = 0;
  Vec2 uv_min;     // corners over the atlas size
  Vec2 uv_max;
  uint32_t size = 0;  // side in texels
};

struct IconAtlasImage {
  std::vector<uint8_t> pixels;  // RGBA8, rows from the top
  uint32_t width = 0;
  uint32_t height = 0;
};

struct CellPick {
  uint32_t cell = 0;  // atlas size to sample
  float drawn = 0;    // device pixels it is drawn at
};

// (1650, 164).
std::array<uint32_t, 2> icon_atlas_size();

// Every texel starts (255, 255, 255, 0); only the cells' alpha bytes are written.
IconAtlasImage build_icon_atlas();

// None for ScriptIcon::None (or beyond) and for a size that is not an atlas size.
std::optional<IconCell> script_icon_cell(ScriptIcon icon, uint32_t size);

// The nearest atlas size when within 15 % (drawn at its own size), else the next larger one drawn
// scaled to the request.
CellPick pick_cell_size(float requested);

// Coverage 0..1 of the sample at `point` (texel coordinates inside a size x size cell).
float icon_coverage(ScriptIcon icon, uint32_t size, Vec2 point);

}  // namespace quarlo::ui
