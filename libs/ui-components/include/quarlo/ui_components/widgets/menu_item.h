// menu_item.h: the menu row: label, optional icon and note, and the Enter keycap while focused.
#pragma once

#include <string_view>

#include "quarlo/ui_components/icons/geometry.h"
#include "quarlo/ui_components/shared/protocol.h"

namespace quarlo::ui {

class StyleCtx;

struct MenuItemOptions {
  std::string_view id = {};  // the text its id is made from; empty: the label
  std::string_view note = {};  // shown at the row's end; empty for none
  float height = 0;       // 0 or less: 52
  ScriptIcon icon = ScriptIcon::None;
  ForcedState state = ForcedState::Auto;
  bool disabled = false;
};

// As wide as the layout makes it; true the frame it is activated.
bool menu_item_widget(StyleCtx& style, UiContext& ui, std::string_view label, const MenuItemOptions& options);

}  // namespace quarlo::ui
