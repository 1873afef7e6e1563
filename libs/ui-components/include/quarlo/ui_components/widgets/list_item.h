// list_item.h: the selectable row of lists and dropdowns.
#pragma once

#include <string_view>

#include "quarlo/ui_components/icons/geometry.h"
#include "quarlo/ui_components/shared/protocol.h"

namespace quarlo::ui {

class StyleCtx;

struct ListItemOptions {
  Color icon_colour = 0;  // 0: the label's colour
  float height = 0;       // 0 or less: 28
  ScriptIcon icon = ScriptIcon::None;
  ForcedState state = ForcedState::Auto;
  bool selected = false;
  bool disabled = false;
};

// As wide as the layout makes it; true the frame it is activated.
bool list_item_widget(StyleCtx& style, UiContext& ui, std::string_view label, const ListItemOptions& options);

}  // namespace quarlo::ui
