// layout.h: the layout boxes of quarlo.ui (column, row, panel, spacer, grid, scroll) and the box
// machinery the containers and menus build on: Layout props, opening and closing a box, and running
// a box around the game's body function.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "binding.h"
#include "ns/ui/props.h"
#include "quarlo/ui_style/style_resolve.h"
#include "quarlo/ui_style/style_tokens.h"

struct lua_State;

namespace quarlo::script {

class UiState;
struct UiHandles;

// ORDER: the known fields of a Layout props table; a grid adds "cols".
inline constexpr const char* kLayoutFields[] = {"gap", "pad",     "inset", "width", "height", "fill",
                                                "align", "justify", "wrap",  "top",   "key"};

// One box's layout settings, sizes in pixels.
struct LayoutProps {
  std::optional<uint8_t> align;    // 0 start, 1 center, 2 end, 3 stretch
  std::optional<uint8_t> justify;  // 0 start, 1 center, 2 end, 3 between
  std::optional<std::string> key;
  std::optional<float> gap, pad, inset, width, height, top;
  std::array<float, 4> edge_insets{};  // left, top, right, bottom: added to inset (the safe area)
  bool fill = false;  // grow into the parent's leftover space
  bool wrap = false;
};

inline LayoutProps default_layout_props() { return LayoutProps{}; }

// The (props, body) of a box call: a function as argument 1 is the body alone.
struct BoxArgs {
  Props props;
  int body = 0;  // stack index of the body function; 0 none
};
[[nodiscard]] ArgResult<BoxArgs> read_box_args(const CallArgs& args, FieldList known);
[[nodiscard]] ArgResult<LayoutProps> read_layout_props(const Props& props);

struct OpenBox {
  uint64_t id = 0;      // the flex container's key
  bool pushed = false;  // an inset layout was pushed around it
};
OpenBox open_box(UiState& ui, const LayoutProps& layout, bool row, ui::StyleTokens classes, ui::StyleProps style);
void close_box(UiState& ui, const OpenBox& box);

// One box element around the body, as column, row and panel are; the body's error (its value left on
// top of the stack) comes back as kUiRaiseTop once everything the box opened is closed.
ArgResult<int> run_layout_box(lua_State* L, const UiHandles& h, std::string_view kind, std::string_view label,
                              const LayoutProps& layout, bool row, ui::StyleTokens classes, ui::StyleProps style,
                              bool menu, int body);

// Calls the body (stack index; 0 none) with no arguments and no results; false when it raised, its
// error then on top of the stack.
bool call_body(lua_State* L, int body);

// Adds column, row, panel, spacer, scroll and grid to the quarlo.ui table at `table_index`.
void register_ui_layout(lua_State* L, int table_index);

}  // namespace quarlo::script
