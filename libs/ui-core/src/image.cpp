#include "quarlo/ui_core/image.h"

#include <cmath>

#include "quarlo/ui_core/ui_context.h"

namespace quarlo::ui {
namespace {

// The range (lo, hi) cut to `keep` of its length, centred.
void keep_middle(float& lo, float& hi, float keep) {
  const float d = (hi - lo) * (1 - keep) * 0.5f;
  lo += d;
  hi -= d;
}

}  // namespace

FittedImage fit_image(const Rect& rect, const UiImage& image) {
  FittedImage out{rect, image.uv_min, image.uv_max};
  const float w = rect.width(), h = rect.height();
  if (!(w > 0) || !(h > 0) || (image.fit != ImageFit::Contain && image.fit != ImageFit::Cover)) return out;
  const float a = std::isfinite(image.aspect) && image.aspect > 0 ? image.aspect : 1.0f;
  const bool wide = w / h < a;  // the image is relatively wider than the rect
  if (image.fit == ImageFit::Contain) {
    const Vec2 size = wide ? Vec2{w, w / a} : Vec2{h * a, h};
    const Vec2 min{rect.min.x + (w - size.x) * 0.5f, rect.min.y + (h - size.y) * 0.5f};
    out.rect = {min, {min.x + size.x, min.y + size.y}};
  } else if (wide) {
    keep_middle(out.uv_min.x, out.uv_max.x, (w / h) / a);
  } else {
    keep_middle(out.uv_min.y, out.uv_max.y, a / (w / h));
  }
  return out;
}

Rect UiContext::image(Vec2 size, const UiImage& img) {
  const Rect r = allocate_rect(size);
  const FittedImage f = fit_image(r, img);
  draw_image(f.rect, img.texture, f.uv_min, f.uv_max, img.tint);
  return r;
}

}  // namespace quarlo::ui
