// keycap.h: one key drawn as a small cap, and a key hint: several caps and a caption.
#pragma once

#include <span>
#include <string_view>

#include "quarlo/ui_components/icons/geometry.h"
#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::ui {

struct UiContext;
class StyleCtx;

// A keycap shows its icon when it has one, else its text.
struct KeyLabel {
  ScriptIcon icon = ScriptIcon::None;
  std::string_view text = {};

  static KeyLabel of_text(std::string_view text) { return KeyLabel{ScriptIcon::None, text}; }
  static KeyLabel of_icon(ScriptIcon icon) { return KeyLabel{icon, {}}; }
};

// 24 for an icon; a text's width plus 8 each side, at least 24.
float keycap_width(UiContext& ui, const Theme& theme, const KeyLabel& label);

// Nothing at an opacity of 0 or less.
void draw_keycap(UiContext& ui, const Theme& theme, const Rect& rect, const KeyLabel& label, float opacity);

Rect keycap_widget(StyleCtx& style, UiContext& ui, const KeyLabel& label);

// The caps side by side, then the caption in the faint text colour.
Rect key_hint_widget(StyleCtx& style, UiContext& ui, std::span<const KeyLabel> keys, std::string_view caption);

}  // namespace quarlo::ui
