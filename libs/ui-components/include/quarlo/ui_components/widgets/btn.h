// btn.h: the push button and the switch.
#pragma once

#include <cstdint>
#include <string_view>

#include "quarlo/ui_components/shared/protocol.h"

namespace quarlo::ui {

class StyleCtx;

inline constexpr uint8_t kNoIcon = 33;

struct BtnOptions {
  bool disabled = false;
  bool wide = false;  // width 0: the layout decides
  ControlSize size = ControlSize::Md;
  ForcedState state = ForcedState::Auto;
  Variant variant = Variant::Default;
  uint8_t icon = kNoIcon;  // a script icon; kNoIcon for none
};

// True the frame it is activated.
bool btn_widget(StyleCtx& style, UiContext& ui, std::string_view label, const BtnOptions& options);

// Flips *value at once and returns true the frame the user flipped it. No forced look, no animation.
bool toggle_widget(StyleCtx& style, UiContext& ui, std::string_view label, bool& value, bool disabled);

}  // namespace quarlo::ui
