// tree.cpp: the element tree. Nodes are appended under the innermost open node while a recorded frame
// runs, each with the clip and the overlay layer it was drawn in; the frame's end fills in container
// rects and the pointer and focus flags, and the tree becomes the one every reader sees until the next
// frame ends. A test's click aims at what a pointer can reach of an element. Readers never raise lookup failures: they hand
// the message back for the test API to turn into the test's error.
#include "ns/ui/tree.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ns/assets/assets.h"
#include "ns/ui/ui_state.h"
#include "quarlo/core/number_text.h"
#include "quarlo/ui_core/ui_context.h"
#include "quarlo/ui_style/style_state.h"
#include "script_state.h"
#include "table_fields.h"

namespace quarlo::script {
namespace {

// Pushes nothing when the value is empty. The caller must rule that out first, or its lua_setfield
// would take some other stack entry as the value.
void push_value(lua_State* L, const NodeValue& v) {
  if (const bool* b = std::get_if<bool>(&v)) {
    lua_pushboolean(L, *b);
  } else if (const double* d = std::get_if<double>(&v)) {
    // A whole number goes out as an integer: 2.0 becomes 2, while 2.5 stays a float. The bound
    // keeps the cast exact and in range. NaN fails the first test, since it never equals itself,
    // and infinity fails the second.
    if (std::trunc(*d) == *d && std::fabs(*d) < 1e15) {
      lua_pushinteger(L, static_cast<lua_Integer>(*d));
    } else {
      lua_pushnumber(L, *d);
    }
  } else if (const std::string* s = std::get_if<std::string>(&v)) {
    lua_pushlstring(L, s->data(), s->size());
  }
}

}  // namespace

// A hit id of 0 marks an element that can't be pointed at or focused: finish leaves its flags
// alone, find_by_label doesn't count it as interactive and focus_by_label refuses it.
UiNode UiNode::make(std::string_view kind, std::string_view label, uint64_t id, uint64_t hit_id, const ui::Rect& rect) {
  UiNode n;
  n.kind = kind;
  n.label = std::string(label);
  n.id = id;
  n.hit_id = hit_id;
  n.rect = rect;
  return n;
}

// The rect starts empty because a container's size isn't known until its content is laid out;
// finish looks it up by `layout_id`.
UiNode container_node(std::string_view kind, std::string_view label, uint64_t id, uint64_t box_id,
                      const std::optional<std::string>& key) {
  UiNode n = UiNode::make(kind, label, id, 0, {});
  n.key = key;
  n.layout_id = box_id;
  return n;
}

// Dropping the context also stops append_node from stamping clips and layers until one is set
// again. The overlay rects and screen size stay until finish overwrites them.
void UiTree::clear() {
  nodes.clear();
  open.clear();
  context = nullptr;
}

// The node is appended before its index goes on the open stack; the other way round it would
// become its own parent. Indices are kept rather than pointers, since `nodes` may move as it
// grows.
size_t UiTree::push_node(UiNode node) {
  size_t index = append_node(std::move(node));
  open.push_back(index);
  return index;
}

size_t UiTree::append_node(UiNode node) {
  if (!open.empty()) node.parent = open.back();
  if (context) {
    node.clip = context->clip_rect();
    // 0 is the base layer; otherwise it is one past the innermost open overlay's index. A node
    // inside overlay 0 gets layer 1, so click_point starts its cover test at overlay 1 and an
    // element is never covered by its own overlay.
    node.layer = context->open_overlays.empty() ? 0 : context->open_overlays.back() + 1;
  }
  nodes.push_back(std::move(node));
  return nodes.size() - 1;
}

// A close with nothing open is ignored.
void UiTree::close_node() {
  if (!open.empty()) open.pop_back();
}

namespace {

// Where the layout placed the element declared with `declared`: an element's rect is handed out when
// it is declared (last frame's place, or an estimate on its first frame) and placed when the frame
// ends; a settled frame places every element where it was declared.
std::optional<ui::Rect> placed_rect_of(const ui::StyleCtx& style, const ui::Rect& declared) {
  const std::vector<ui::FlexNode>& flex = style.state().nodes;
  // Searched from the newest node back, so when several were declared with the same rect the last
  // one wins. The match is exact equality, which means a node's rect must be stored just as it was
  // handed out. A place of (10, 20) with size 100 by 44 gives the corners (10, 20) and (110, 64).
  for (auto it = flex.rbegin(); it != flex.rend(); ++it) {
    if (it->rect == declared) return ui::Rect{it->pos, {it->pos.x + it->size.x, it->pos.y + it->size.y}};
  }
  return std::nullopt;
}

}  // namespace

// Copies the overlay rects and the screen size, so later clicks can be aimed without the toolkit's
// context. Each node's rect is settled before its flags, because the pointer test for parts uses
// the final rect.
void UiTree::finish(const ui::UiContext& ui, const ui::StyleCtx& style) {
  open.clear();
  context = nullptr;
  overlays.assign(ui.overlay_rects.begin(), ui.overlay_rects.end());
  screen = ui.screen;
  for (UiNode& n : nodes) {
    // A container the layout has no rect for keeps the one it had; it doesn't fall through to the
    // search by declared rect.
    if (n.layout_id) {
      if (std::optional<ui::Rect> placed = style.rect_of(*n.layout_id)) n.rect = *placed;
    } else if (std::optional<ui::Rect> placed = placed_rect_of(style, n.rect)) {
      n.rect = *placed;  // a leaf: the frame's own place, in the space its containers report
    }
    if (n.hit_id != 0) {
      // For a part, a matching hit id isn't enough: the pointer must also be inside its own rect,
      // and it shows focus only while selected. Other nodes go by the id alone, wherever the
      // pointer is.
      const bool here = !n.part || n.rect.contains(ui.pointer.pos);
      n.focused = n.hit_id == ui.focus && (!n.part || n.selected);
      n.hovered = n.hit_id == ui.hot && here;
      n.pressed = n.hit_id == ui.active && here;
    }
  }
}

// The label must match exactly. A sole match wins whatever its kind; among several, a sole
// interactive one wins, so a plain text and a button both labelled "Play" resolve to the button.
// Two such buttons are an error that lists every match with its place.
Result<size_t, std::string> UiTree::find_by_label(std::string_view label) const {
  std::vector<size_t> candidates, interactive;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].label != label) continue;
    candidates.push_back(i);
    if (nodes[i].hit_id != 0) interactive.push_back(i);
  }
  if (candidates.size() == 1) return candidates[0];
  if (interactive.size() == 1) return interactive[0];
  if (candidates.empty()) {
    std::string list;
    const std::string* previous = nullptr;
    for (const UiNode& n : nodes) {
      if (n.hit_id == 0 || n.label.empty()) continue;
      // Only neighbouring repeats are dropped: labels A, A, B, A are listed as A, B, A.
      if (previous && *previous == n.label) continue;
      list += (list.empty() ? "" : ", ") + n.label;
      previous = &n.label;
    }
    return err(fmt::format("no ui element labelled \"{}\" in the last frame (interactive: {})", label, list));
  }
  std::string list;
  for (size_t i : candidates) list += (list.empty() ? "" : "; ") + describe_ui_candidate(nodes[i]);
  return err(fmt::format("{} ui elements labelled \"{}\": {}", candidates.size(), label, list));
}

// A non-zero `element` is looked up by id first, so a click can stay with one element even when
// its label is shared or has changed. If no node has that id, the label decides. The label appears
// in the messages either way.
Result<ClickPoint, std::string> UiTree::click_point(std::string_view label, bool covered, uint64_t element) const {
  auto same = std::find_if(nodes.begin(), nodes.end(), [&](const UiNode& n) { return element != 0 && n.id == element; });
  Result<size_t, std::string> found = same != nodes.end() ? Result<size_t, std::string>(size_t(same - nodes.begin()))
                                                          : find_by_label(label);
  if (!found) return err(std::move(found).error());
  const UiNode& n = nodes[*found];
  const ui::Rect view{{0, 0}, screen};
  const ui::Rect on_screen = n.rect.intersect(view);
  const ui::Rect visible = on_screen.intersect(n.clip);
  auto cannot = [&](std::string_view why) {
    return err(fmt::format("\"{}\" cannot be clicked: it is {} ({})", label, why, describe_ui_candidate(n)));
  };
  // Written as a negated comparison so that a NaN edge counts as empty, as do rects that merely
  // touch or don't overlap.
  auto empty = [](const ui::Rect& r) { return !(r.max.x > r.min.x && r.max.y > r.min.y); };
  // Tested before the clip, so an element that is off the screen is reported as that and not as
  // scrolled away.
  if (empty(on_screen)) return cannot("outside the view");
  if (empty(visible)) return cannot("clipped by its scroll");
  // The middle of the visible part, not of the whole element: one spanning y 80 to 120 but clipped
  // at 100 is aimed at y 90.
  const ui::Vec2 aim{(visible.min.x + visible.max.x) * 0.5f, (visible.min.y + visible.max.y) * 0.5f};
  // Only the aim point is tested, so an overlay over another part of the element doesn't stop the
  // click. With `covered` false the loop never runs.
  for (size_t i = n.layer; covered && i < overlays.size(); ++i) {
    if (overlays[i].contains(aim)) return cannot("covered by an overlay");
  }
  return ClickPoint{aim, n.id};
}

// Leaves one new table on the stack. `key`, `value` and `texture` are set only when the node has
// them, so a script reads nil otherwise; `children` is always a table, which to_lua relies on when
// it appends.
void ui_node_to_table(lua_State* L, const UiNode& n) {
  lua_createtable(L, 0, 12);
  lua_pushlstring(L, n.kind.data(), n.kind.size());
  lua_setfield(L, -2, "kind");
  lua_pushlstring(L, n.label.data(), n.label.size());
  lua_setfield(L, -2, "label");
  lua_pushinteger(L, static_cast<lua_Integer>(n.id));  // the id's 64 bits, negative above 2^63
  lua_setfield(L, -2, "id");
  if (n.key) {
    lua_pushlstring(L, n.key->data(), n.key->size());
    lua_setfield(L, -2, "key");
  }
  lua_createtable(L, 0, 4);
  set_number_field(L, "x", n.rect.min.x);
  set_number_field(L, "y", n.rect.min.y);
  set_number_field(L, "w", n.rect.width());
  set_number_field(L, "h", n.rect.height());
  lua_setfield(L, -2, "rect");
  set_bool_field(L, "focused", n.focused);
  set_bool_field(L, "hovered", n.hovered);
  set_bool_field(L, "pressed", n.pressed);
  set_bool_field(L, "disabled", n.disabled);
  set_bool_field(L, "selected", n.selected);
  if (!std::holds_alternative<std::monostate>(n.value)) {
    push_value(L, n.value);
    lua_setfield(L, -2, "value");
  }
  if (n.texture) {
    handle_userdata(L, *n.texture, AssetKind::Texture);
    lua_setfield(L, -2, "texture");
  }
  lua_newtable(L);
  lua_setfield(L, -2, "children");
}

void node_table_at(const UiTree& tree, lua_State* L, size_t index) { ui_node_to_table(L, tree.nodes.at(index)); }

// Two passes, so every table exists before any is linked. Leaves only the result list on the
// stack.
void UiTree::to_lua(lua_State* L) const {
  lua_newtable(L);
  int result = lua_gettop(L);
  lua_checkstack(L, 4);
  // Each node's table, in node order, in one helper table; then each goes to its parent or the result.
  lua_createtable(L, static_cast<int>(nodes.size()), 0);
  int all = lua_gettop(L);
  for (size_t i = 0; i < nodes.size(); ++i) {
    ui_node_to_table(L, nodes[i]);
    lua_rawseti(L, all, static_cast<lua_Integer>(i + 1));
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].parent) {
      lua_rawgeti(L, all, static_cast<lua_Integer>(*nodes[i].parent + 1));
      lua_getfield(L, -1, "children");
    } else {
      // The result is pushed twice to match the two entries of the other branch, the parent and
      // its `children`. The append and the pop of two below then serve both.
      lua_pushvalue(L, result);
      lua_pushvalue(L, result);
    }
    lua_rawgeti(L, all, static_cast<lua_Integer>(i + 1));
    // Appends at the list's length plus one. Nodes are visited in the order they were added, so
    // siblings keep their drawing order.
    lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2) + 1));
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
}

std::string ui_rect_text(const ui::Rect& r) {
  return fmt::format("{{x={}, y={}, w={}, h={}}}", number_text(r.min.x), number_text(r.min.y), number_text(r.width()),
                     number_text(r.height()));
}

std::string describe_ui_candidate(const UiNode& node) { return fmt::format("{} at {}", node.kind, ui_rect_text(node.rect)); }

// Searches the last finished frame and only records the request in `pending_focus`; the toolkit's
// focus isn't touched here.
Result<void, std::string> focus_by_label(ScriptState& s, std::string_view label) {
  UiBorrow ui = borrow_ui_state(s.ui.handle);
  Result<size_t, std::string> found = ui->last_tree.find_by_label(label);
  if (!found) return err(std::move(found).error());
  const UiNode& node = ui->last_tree.nodes[*found];
  if (node.hit_id == 0) return err(fmt::format("\"{}\" is a {} and takes no focus", label, node.kind));
  ui->pending_focus = node.hit_id;
  return {};
}

void ui_reset_state(ScriptState& s) { borrow_ui_state(s.ui.handle)->reset(); }

// Pushes exactly one value either way: the node's table on true, the message on false. The table's
// `children` stays empty here, as only to_lua links nodes together.
bool find_ui_node(ScriptState& s, lua_State* L, std::string_view label) {
  UiRead ui = read_ui_state(s.ui.handle);
  Result<size_t, std::string> found = ui->last_tree.find_by_label(label);
  if (!found) {
    lua_pushlstring(L, found.error().data(), found.error().size());
    return false;
  }
  node_table_at(ui->last_tree, L, *found);
  return true;
}

Result<ClickPoint, std::string> ui_click_point(const ScriptState& s, std::string_view label, bool covered,
                                               uint64_t element) {
  return read_ui_state(s.ui.handle)->last_tree.click_point(label, covered, element);
}

void dump_ui_tree(ScriptState& s, lua_State* L) { read_ui_state(s.ui.handle)->last_tree.to_lua(L); }

}  // namespace quarlo::script
