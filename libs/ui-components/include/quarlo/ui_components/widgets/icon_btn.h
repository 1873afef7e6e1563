// icon_btn.h: a square (or round) button showing one icon.
#pragma once

#include <string_view>

#include "quarlo/ui_components/icons/geometry.h"
#include "quarlo/ui_components/shared/protocol.h"

namespace quarlo::ui {

class StyleCtx;

struct IconBtnOptions {
  bool round = false;
  bool disabled = false;
  ControlSize size = ControlSize::Md;  // sides md 28, sm 22, lg 36, xl 44
  Variant variant = Variant::Default;
};

// True the frame it is activated.
bool icon_btn_widget(StyleCtx& style, UiContext& ui, std::string_view key, ScriptIcon icon,
                     const IconBtnOptions& options);

}  // namespace quarlo::ui
