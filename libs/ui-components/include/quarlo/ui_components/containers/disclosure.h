// disclosure.h: a collapsible section: a clickable heading with a turning chevron over a body.
#pragma once

#include <string_view>

namespace quarlo::ui {

struct UiContext;
class StyleCtx;

// True when the body is open (the frame of the opening click included): declare the body, then call
// `disclosure_end`. When false, declare nothing and do not call `disclosure_end`.
bool disclosure_begin(StyleCtx& style, UiContext& ui, std::string_view label, bool& open);
void disclosure_end(StyleCtx& style, UiContext& ui);

}  // namespace quarlo::ui
