// geometry.h: the 33 script icons as stroked polylines, stroked arcs and fills in a 24 x 24 design box.
#pragma once

#include <cstdint>
#include <vector>

#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {

// ORDER: the values of the script's `Icon` enum; the atlas columns follow them.
enum class ScriptIcon : uint8_t {
  ChevronUp = 0, ChevronDown, ChevronLeft, ChevronRight, Plus, Minus, X, Check,
  ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Dot, Square, SquareFilled, Play,
  ChevronsUp, Sliders, Chart, Power, Star, Pause, Restart, Exit,
  Shield, Volume, Monitor, Gamepad, Target, Clock, Flame, Bolt, Enter,
  None = 33,  // no icon: the empty shape and no atlas cell
};

inline constexpr uint32_t kScriptIconCount = 33;

// Angles in degrees, 0 along +x and 90 along +y (down on screen); covers start up to end.
struct IconArc {
  Vec2 centre;
  float radius = 0;
  float start = 0;
  float end = 0;
};

enum class IconFillKind : uint8_t { Circle = 0, RoundedRect = 1, Polygon = 2 };

struct IconFill {
  IconFillKind kind = IconFillKind::Circle;
  float radius = 0;         // circle radius, or the rounded rect's corner radius
  Vec2 centre;              // circle
  Rect box;                 // rounded rect, min < max
  std::vector<Vec2> points; // convex polygon, either winding
};

// Every stroke is 2 design units wide; fills have no outline. A polyline is open unless its last
// point repeats its first.
struct IconShape {
  std::vector<std::vector<Vec2>> polylines;
  std::vector<IconArc> arcs;
  std::vector<IconFill> fills;
};

// Static data, built on first use; the empty shape for None and any value past it.
const IconShape& script_icon_shape(ScriptIcon icon);

// Distances in design units; `fill_distance` is negative inside.
float segment_distance(Vec2 p, Vec2 a, Vec2 b);
float segment_distance_squared(Vec2 p, Vec2 a, Vec2 b);
float arc_distance(Vec2 p, const IconArc& arc);
float fill_distance(Vec2 p, const IconFill& fill);

}  // namespace quarlo::ui
