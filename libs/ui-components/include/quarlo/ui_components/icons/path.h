// path.h: path data in the grammar of the SVG `d` attribute, read into absolute path commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {

enum class PathCmdKind : uint8_t { MoveTo = 0, LineTo = 1, CubicTo = 2, QuadTo = 3, ArcTo = 4, Close = 5 };

// Every point absolute, in view-box units. Horizontal and vertical lines arrive as LineTo, the smooth
// forms as CubicTo and QuadTo with their reflected control already worked out.
struct PathCmd {
  PathCmdKind kind = PathCmdKind::MoveTo;
  Vec2 c1;  // CubicTo: first control; QuadTo: the control
  Vec2 c2;  // CubicTo: second control
  Vec2 to;  // the end point (every kind but Close)
  float rx = 0;        // ArcTo: radii, both as absolute values
  float ry = 0;
  float rotation = 0;  // ArcTo: x-axis rotation in degrees, as written
  bool large_arc = false;
  bool sweep = false;
  friend bool operator==(const PathCmd&, const PathCmd&) = default;
};

struct PathError {
  std::string_view message;  // one of the parser's fixed texts
  size_t position = 0;       // byte offset where parsing stopped
  friend bool operator==(const PathError&, const PathError&) = default;
};

// One forward pass; empty (or separator-only) data gives an empty list. No partial list on error.
Result<std::vector<PathCmd>, PathError> parse_path(std::string_view data);

}  // namespace quarlo::ui
