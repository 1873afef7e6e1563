// image.cpp: image sizes from options, grid cells, and the fitted image element.
#include "quarlo/ui_components/widgets/image.h"

#include <algorithm>
#include <cmath>

#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {

Vec2 image_fit_size(const ImageOptions& o) {
  const float a = o.aspect > 0 && std::isfinite(o.aspect) ? o.aspect : 1.0f;
  const bool w = o.w > 0;
  const bool h = o.h > 0;
  if (w && h) return {o.w, o.h};
  if (w) return {o.w, o.w / a};
  if (h) return {o.h * a, o.h};
  return {48 * a, 48};
}

UvRect atlas_cell_uv(uint32_t cells, uint32_t cell) {
  const uint32_t c = std::max(cells, 1u);
  const float d = 1.0f / float(c);
  const float u = float(cell % c) * d;
  const float v = float(cell / c) * d;
  return {u, v, u + d, v + d};
}

Rect draw_fitted_image(StyleCtx& /*style: the theme is not read*/, UiContext& ui, uint64_t texture,
                       const ImageOptions& o) {
  UiImage img;
  img.texture = texture;
  const bool whole = o.u_min == o.u_max && o.v_min == o.v_max;
  img.uv_min = whole ? Vec2{0, 0} : Vec2{o.u_min, o.v_min};
  img.uv_max = whole ? Vec2{1, 1} : Vec2{o.u_max, o.v_max};
  img.aspect = o.aspect;
  img.tint = o.tint != 0 ? o.tint : 0xFFFFFFFF;
  img.fit = o.fit;
  const Rect r = ui.image(image_fit_size(o), img);
  ui.set_last_rect(r);
  return r;
}

}  // namespace quarlo::ui
