// image.h: an image placed in a rect by a fit mode (contain, cover, stretch).
#pragma once

#include <cstdint>

#include "quarlo/ui_core/draw_list.h"
#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {

enum class ImageFit : uint8_t {
  Contain = 0,
  Cover = 1,
  Stretch = 2,  // any other value draws like stretch too
};

struct UiImage {
  uint64_t texture = 0;
  Vec2 uv_min;             // texture region
  Vec2 uv_max{1, 1};
  float aspect = 1;        // width over height of the region; 0 or less, NaN or infinite means 1
  Color tint = 0xFFFFFFFF;
  ImageFit fit = ImageFit::Contain;
};

struct FittedImage {
  Rect rect;  // where it is drawn
  Vec2 uv_min;
  Vec2 uv_max;
};

// Contain centres the image inside `rect`; cover fills `rect` and cuts the region evenly about its
// centre; stretch (and an empty rect) keeps both as given.
FittedImage fit_image(const Rect& rect, const UiImage& image);

}  // namespace quarlo::ui
