// flex_layout.h: the passes over a style frame's declared tree: linking, measuring bottom-up, placing
// top-down with wrapping, growing, shrinking and justification. All in f32, never snapped to pixels.
#pragma once

#include <cstdint>
#include <optional>

#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_style/flex_node.h"
#include "quarlo/ui_style/style_state.h"

namespace quarlo::ui {

enum class Axis : uint8_t { X = 0, Y = 1 };

struct JustifyOffsets {
  float offset = 0;   // of the first child from the line's start
  float spacing = 0;  // after each child
};

// Links every node into its parent's child list in declaration order, measures every node from the
// last to the first and places every root in index order. Allocates nothing.
void lay_out(StyleState& s);

// Sets the node's `measured`; its children must be measured already.
void measure_node(StyleState& s, int32_t index);
// A wrapping container's (main extent, cross extent) from its lines at last frame's main length, or none
// when that length is not known yet.
std::optional<Vec2> measure_wrapped(const StyleState& s, int32_t index, Axis main);
void place_root(StyleState& s, int32_t index);
// Places the children of a container whose `pos` and `size` are set, then their children.
void place_children(StyleState& s, int32_t index);
// `free` may be negative: children then start before the box or overlap.
JustifyOffsets justify_offsets(Justify justify, int32_t count, float free, float gap);
// Cuts the growing children of an overflowing line back to their share of the room the others leave;
// returns the new used length.
float cap_growing_items(StyleState& s, int32_t container, int32_t line, float used, float available, float total_grow);

}  // namespace quarlo::ui
