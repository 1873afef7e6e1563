// tab.h: one tab of a tab strip, with an optional close button.
#pragma once

#include <string_view>

#include "quarlo/ui_components/icons/geometry.h"

namespace quarlo::ui {

struct UiContext;
class StyleCtx;

struct TabOptions {
  std::string_view id = {};  // the text its id is made from; empty: the label
  float height = 0;  // 0 or less: 32
  ScriptIcon icon = ScriptIcon::None;
  bool selected = false;
  bool closable = false;
  bool disabled = false;  // a disabled closable tab keeps the close button's width but draws none
};

struct TabResult {
  bool activated = false;
  bool closed = false;  // pressed and released on the close button; the keyboard cannot close
};

TabResult tab_widget(StyleCtx& style, UiContext& ui, std::string_view label, const TabOptions& options);

}  // namespace quarlo::ui
