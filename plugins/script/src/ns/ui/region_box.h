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
  size_t layer = 0;      // that layer's index in opening order
  size_t first_node = 0;  // the style frame's first node inside the box
};

// A full-height column aligned to the region. At top level it sits on the screen shrunk by `margin` px
// and the safe-area insets; inside a box it is a child of that box. Declared after an overlay, it is
// drawn in a layer above that overlay, and what it holds takes the pointer there: the layer blocks what
// lies beneath the region's content (not the whole empty column) in the next frame, as any overlay does.
RegionBox open_region_box(UiState& ui, size_t region, float margin);
void close_region_box(UiState& ui, const RegionBox& box);

}  // namespace quarlo::script
