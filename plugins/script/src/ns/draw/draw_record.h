// draw_record.h: the test-mode record of a frame's 2D draw calls, one record per call as the script
// made it (values as passed, before any view or camera), and the gates that append them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quarlo/render/color.h"

namespace quarlo::script {

// The x, y and zoom of a quarlo.draw.camera call, exactly as passed (a zoom <= 0 is kept).
struct DrawCamera {
  double x = 0, y = 0, zoom = 1;
  friend bool operator==(const DrawCamera&, const DrawCamera&) = default;
};

// Every kind carries the draw camera in force at the call: none in screen space.
struct DrawnRect {
  std::optional<DrawCamera> camera;
  double x = 0, y = 0, w = 0, h = 0;
  render::Rgba color{};  // as read, not clamped
};
struct DrawnCircle {
  std::optional<DrawCamera> camera;
  double x = 0, y = 0, r = 0;  // centre and radius as passed
  render::Rgba color{};
};
struct DrawnSprite {
  std::optional<DrawCamera> camera;
  std::optional<uint32_t> cell;  // only when the call gave cells
  int64_t texture = 0;           // the Texture handle's asset index
  double x = 0, y = 0, w = 0, h = 0;  // x, y as passed; the drawn size
  render::Rgba color{};          // the tint
  double rotation = 0;           // radians
};
struct DrawnLine {
  std::optional<DrawCamera> camera;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double width = 0;  // the options' width in pixels, not divided by the zoom
  render::Rgba color{};
};
struct DrawnText {
  std::optional<DrawCamera> camera;
  std::string text;
  double x = 0, y = 0, size = 0;  // size: the line height
  render::Rgba color{};
};

// ORDER: Rect, Circle, Sprite, Line, Text.
using DrawRecord = std::variant<DrawnRect, DrawnCircle, DrawnSprite, DrawnLine, DrawnText>;

// The gate of every kind: with recording off (no list) nothing is built; `build` runs only when on.
template <class Build>
void record_drawn(std::optional<std::vector<DrawRecord>>& drawn, Build&& build) {
  if (!drawn) return;
  drawn->emplace_back(std::forward<Build>(build)());
}

}  // namespace quarlo::script
