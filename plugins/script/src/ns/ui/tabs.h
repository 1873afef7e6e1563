// tabs.h: quarlo.ui.tabs, a row or column of tabs over a field holding the selected label or its
// 1-based index.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ns/ui/icons.h"
#include "ns/ui/ui.h"

namespace quarlo::script {

class UiState;

// The start selection (0-based) a bound value of `type` gives among `count` tabs; none for a type tabs
// cannot bind. Integers and floats turn index mode on. `value` is the stack index of the value.
struct TabStart {
  size_t selected = 0;
  bool index_mode = false;
};
std::optional<TabStart> tab_start(lua_State* L, int value, std::span<const std::string_view> labels);

struct TabRow {
  uint64_t id = 0;
  bool activated = false;
  ui::Rect rect;
};
// One section tab of a vertical strip: 44 px high across the available width.
TabRow vertical_tab_row(UiState& ui, std::string_view label, Icon icon, bool selected);

// The body of quarlo.ui.tabs (t, field, labels, props): true the frame the user changed the selection.
ArgResult<int> tabs_body(const UiBodyData& data, lua_State* L, const UiHandles& h, const CallArgs& args);

}  // namespace quarlo::script
