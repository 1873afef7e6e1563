// card_btn.h: a 56-high card-shaped button with a title, an optional second line and icon.
#pragma once

#include <string_view>

#include "quarlo/ui_components/icons/geometry.h"
#include "quarlo/ui_components/shared/protocol.h"

namespace quarlo::ui {

class StyleCtx;

struct CardBtnOptions {
  std::string_view id = {};  // the text its id is made from; empty: the label
  std::string_view sub = {};  // second line; empty for none
  float width = 0;       // 0 or less: 160
  ScriptIcon icon = ScriptIcon::None;
  ForcedState state = ForcedState::Auto;
  bool disabled = false;
};

// True the frame it is activated.
bool card_btn_widget(StyleCtx& style, UiContext& ui, std::string_view title, const CardBtnOptions& options);

}  // namespace quarlo::ui
