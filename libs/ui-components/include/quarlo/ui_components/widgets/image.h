// image.h: an image element sized from its options and fitted into its rect; cells of a square grid.
#pragma once

#include <cstdint>

#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_core/image.h"

namespace quarlo::ui {

struct UiContext;
class StyleCtx;

struct ImageOptions {
  float w = 0;       // UI units; 0 or less: not given
  float h = 0;
  float aspect = 0;  // width over height; used when positive and finite, else 1
  float u_min = 0;   // equal corners mean the whole texture
  float v_min = 0;
  float u_max = 0;
  float v_max = 0;
  Color tint = 0;    // 0: opaque white
  ImageFit fit = ImageFit::Contain;
};

struct UvRect {
  float u_min = 0;
  float v_min = 0;
  float u_max = 0;
  float v_max = 0;
  friend bool operator==(const UvRect&, const UvRect&) = default;
};

// (w, h) as given; one of them from the other and the aspect; else 48 high.
Vec2 image_fit_size(const ImageOptions& options);

// Cell k of a c x c grid (c = max(cells, 1)), row-major from the top left.
UvRect atlas_cell_uv(uint32_t cells, uint32_t cell);

// The rect taken from the layout (the image is fitted inside it), recorded as the last element rect.
Rect draw_fitted_image(StyleCtx& style, UiContext& ui, uint64_t texture, const ImageOptions& options);

}  // namespace quarlo::ui
