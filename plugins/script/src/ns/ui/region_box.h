// region_box.h: the box that pins content to one of the nine screen regions (huds, sheets, hints).
#pragma once

#include <array>
#include <cstddef>

#include "ns/ui/layout.h"

namespace quarlo::script {

class UiState;

// ORDER: a region's index; its column is index mod 3, its row index div 3.
inline constexpr std::array<const char*, 9> kHudRegions = {
    "top_left", "top", "top_right", "left", "center", "right", "bottom_left", "bottom", "bottom_right"};
inline constexpr size_t kRegionCenter = 4;
inline constexpr size_t kRegionBottomRight = 8;

struct RegionBox {
  OpenBox box;
  bool overlay = false;  // an overlay layer was opened so the region draws above an earlier overlay
};

// A full-height column aligned to the region. At top level it sits on the screen shrunk by `margin` px
// and the safe-area insets; inside a box it is a child of that box.
RegionBox open_region_box(UiState& ui, size_t region, float margin);
void close_region_box(UiState& ui, const RegionBox& box);

}  // namespace quarlo::script
