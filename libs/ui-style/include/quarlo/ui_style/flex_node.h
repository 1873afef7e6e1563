// flex_node.h: a flex node's style (sizes, spacing, alignment, box look) and the node record itself.
#pragma once

#include <cstdint>

#include "quarlo/ui_core/draw_list.h"
#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::ui {

// What a size means along one axis.
enum class SizeKind : uint8_t {
  Auto = 0,      // the measured size; stretched across a `Stretch` parent's line
  Px = 1,        // exactly the value
  Fraction = 2,  // the value times the parent's content extent (0.5 = half)
  Hug = 3,       // the measured size, never stretched
  Fill = 4,      // the measured size as basis, plus a share of the leftover space through `grow`
};

struct SizeSpec {
  float value = 0;
  SizeKind kind = SizeKind::Auto;
  friend bool operator==(const SizeSpec&, const SizeSpec&) = default;
};

enum class Direction : uint8_t { Column = 0, Row = 1 };      // the main axis: y for a column
enum class Justify : uint8_t { Start = 0, Center = 1, End = 2, Between = 3 };  // along the main axis
enum class Align : uint8_t { Stretch = 0, Start = 1, Center = 2, End = 3 };    // across it

struct Edges {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  friend bool operator==(const Edges&, const Edges&) = default;
};

// All zero is the style of anonymous items and spacers; containers and text get theirs from
// `resolve_style`.
struct FlexStyle {
  Edges pad;     // between the box's edge and its content
  Edges margin;  // around the box, counted in the parent's layout
  Radii radius{};  // top-left, top-right, bottom-right, bottom-left
  Vec2 min_size;   // applied after measuring and placing
  Vec2 max_size;   // a component of 0 or less is no bound
  float least = 0;  // the width a widget keeps however short of room its line is: a shrinking or fitting
                    // item is narrowed no further, and its line overflows instead
  Elevation shadow;  // drawn behind the box
  SizeSpec width;
  SizeSpec height;
  float gap = 0;   // between neighbouring children along the main axis, and between wrapped lines
  float grow = 0;  // weight in sharing positive leftover space
  Color fill = 0;  // drawn when `has_fill` is set
  float border_width = 0;  // no border when 0 or less
  Color border_color = 0;
  uint32_t font = 0;  // handed to text measuring and drawing
  float text_size = 0;
  Color text_color = 0;
  Justify justify = Justify::Start;
  Align align = Align::Stretch;
  Direction direction = Direction::Column;
  bool wrap = false;    // children flow onto further lines
  bool clip = false;    // children are clipped to the content rect
  bool shrink = false;  // gives up length when its line overflows, and is never wider than its line across
  bool has_fill = false;
  bool fill_across = false;  // across a parent that does not stretch: as long as its longest sibling
  bool fit_across = false;   // never longer than its line across (a text item of a column)
  friend bool operator==(const FlexStyle&, const FlexStyle&) = default;
};

// One node declared in a style frame. Links and the measuring and placing fields are filled when the
// frame ends; a parent always has a smaller index than its children.
struct FlexNode {
  FlexNode() = default;
  explicit FlexNode(const FlexStyle& s) : style(s) {}

  Rect rect;                 // handed out when declared
  uint64_t key = 0;          // element key, never 0
  Vec2 content_size;         // a leaf's intrinsic size (text, or what `allocate` asked); 0 otherwise
  Vec2 origin;               // a root container's rect corner; 0 otherwise
  float room = 0;            // a root container: the height its ui-core layout has below its top
  Vec2 measured;             // wanted size, from measuring
  Vec2 pos;                  // placed position
  Vec2 size;                 // placed size
  int32_t parent = -1;       // node index; -1 for a root
  int32_t root = 0;          // node index of its root container (its own for a root)
  int32_t child_count = 0;   // anonymous children declared so far; their keys derive from it
  float cursor = 0;          // main-axis extent used by children, from the content edge, one gap included
  int32_t first_child = -1;
  int32_t last_child = -1;
  int32_t next_sibling = -1;
  float basis = 0;           // scratch of placing
  float main_size = 0;       // scratch of placing
  int32_t line = 0;          // scratch of placing: the wrapped line it sits on
  FlexStyle style;
  bool is_container = false;  // opened by `StyleCtx::begin`
  bool is_root = false;       // its rect came from the ui-core layout
  bool is_anonymous = false;  // its key derives from its parent's
  bool estimated = false;     // its key had no placement: `rect` is an estimate
};

// The content rect: the rect moved in by the pad.
inline Rect content_rect(const Rect& r, const Edges& pad) {
  return {{r.min.x + pad.left, r.min.y + pad.top}, {r.max.x - pad.right, r.max.y - pad.bottom}};
}

}  // namespace quarlo::ui
