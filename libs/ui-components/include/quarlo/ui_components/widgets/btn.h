// btn.h: the push button.
#pragma once

#include <cstdint>
#include <string_view>

#include "quarlo/ui_components/icons/geometry.h"
#include "quarlo/ui_components/shared/protocol.h"

namespace quarlo::ui {

class StyleCtx;

struct BtnOptions {
  std::string_view id = {};  // the text its id is made from; empty: the label
  bool disabled = false;
  bool wide = false;  // width 0: the layout decides
  ControlSize size = ControlSize::Md;
  ForcedState state = ForcedState::Auto;
  Variant variant = Variant::Default;
  ScriptIcon icon = ScriptIcon::None;
};

// True the frame it is activated.
bool btn_widget(StyleCtx& style, UiContext& ui, std::string_view label, const BtnOptions& options);

}  // namespace quarlo::ui
