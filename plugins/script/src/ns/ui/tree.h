// tree.h: the element tree of a UI frame (built only while recording is on), its Lua form for the
// test API, the lookup by label and the test hooks that read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/ui_core/geometry.h"

struct lua_State;

namespace quarlo::ui {
struct UiContext;
class StyleCtx;
}  // namespace quarlo::ui

namespace quarlo::script {

struct ScriptState;

// A bound or shown value: none, a boolean, a number or a text.
using NodeValue = std::variant<std::monostate, bool, double, std::string>;

struct UiNode {
  std::string_view kind;  // a static text: the quarlo.ui function's name ("button") or a part of one
  std::string label;      // empty for plain boxes
  uint64_t id = 0;        // the element id
  std::optional<std::string> key;
  ui::Rect rect;          // UI units, where the frame drew it
  std::optional<uint64_t> layout_id;  // containers: the flex container whose placed rect replaces `rect`
  uint64_t hit_id = 0;    // the toolkit id of its hit area; 0 none (not interactive)
  std::optional<uint32_t> texture;    // an image's texture (asset entry index)
  std::optional<size_t> parent;       // set when appended
  NodeValue value;
  bool disabled = false;
  bool selected = false;
  bool focused = false, hovered = false, pressed = false;  // filled in by UiTree::finish
  // One part of a control that shares the control's hit area (a segmented control's option): focused
  // only when it is the selected part of the focused control, hovered and pressed only under the pointer.
  bool part = false;
  // Where a pointer can reach it, noted when it is appended: the clip it was drawn under, and the
  // first overlay (in opening order) drawn above it.
  ui::Rect clip{{-1e30f, -1e30f}, {1e30f, 1e30f}};
  size_t layer = 0;

  static UiNode make(std::string_view kind, std::string_view label, uint64_t id, uint64_t hit_id, const ui::Rect& rect);
};

// Where a test's click lands (UI units) and the element it lands on.
struct ClickPoint {
  ui::Vec2 at;
  uint64_t element = 0;  // the node's element id
};

// Nodes in append order, so a parent always comes before its children.
struct UiTree {
  std::vector<UiNode> nodes;
  std::vector<size_t> open;  // the current parents, innermost last
  const ui::UiContext* context = nullptr;  // the frame's context while it is built: clips and layers
  std::vector<ui::Rect> overlays;          // the frame's overlay rects in opening order, from `finish`
  ui::Vec2 screen;                         // the frame's screen, from `finish`

  void clear();
  size_t push_node(UiNode node);    // appended and made the current parent (containers)
  size_t append_node(UiNode node);  // appended as a leaf
  void close_node();
  // Containers take their placed rects, interactive nodes the context's focus, hover and press.
  void finish(const ui::UiContext& ui, const ui::StyleCtx& style);
  // The index of the one node with that label (or the one interactive node among several), or the
  // message saying why there is none.
  Result<size_t, std::string> find_by_label(std::string_view label) const;
  // Where a click on that element lands (UI units): the middle of what is visible of it, or the message
  // saying why a click cannot reach it (outside the view, clipped by its scroll, and with `covered`
  // covered by an overlay of this frame, which blocks a press in the next). With `element`, the node of
  // that element id when there is one (a click's second look, at an element whose label may have
  // changed since the first), else the labelled one.
  Result<ClickPoint, std::string> click_point(std::string_view label, bool covered, uint64_t element = 0) const;
  // Pushes the sequence of the top-level nodes, each with its children.
  void to_lua(lua_State* L) const;
};

// The tree node of a container (its rect is taken from the placed box at the frame's end).
UiNode container_node(std::string_view kind, std::string_view label, uint64_t id, uint64_t box_id,
                      const std::optional<std::string>& key);

// Pushes one node's table, with an empty `children`.
void ui_node_to_table(lua_State* L, const UiNode& node);
void node_table_at(const UiTree& tree, lua_State* L, size_t index);
// "{x=10, y=20, w=100, h=32}".
std::string ui_rect_text(const ui::Rect& r);
std::string describe_ui_candidate(const UiNode& node);

// --- the test hooks, on the last finished frame's tree ----------------------------------------------
// Focuses the labelled element in the next frame, or says why it cannot.
Result<void, std::string> focus_by_label(ScriptState& s, std::string_view label);
void ui_reset_state(ScriptState& s);
// Pushes the node's table, or the lookup's message as a string; true when found.
bool find_ui_node(ScriptState& s, lua_State* L, std::string_view label);
// Where a test's click on the labelled element of the last frame lands, or why it cannot.
Result<ClickPoint, std::string> ui_click_point(const ScriptState& s, std::string_view label, bool covered,
                                               uint64_t element = 0);
void dump_ui_tree(ScriptState& s, lua_State* L);

}  // namespace quarlo::script
