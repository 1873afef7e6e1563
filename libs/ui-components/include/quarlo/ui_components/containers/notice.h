// notice.h: the toast and the full-width banner, both with an optional dismiss button.
#pragma once

#include <string_view>

#include "quarlo/ui_components/shared/protocol.h"

namespace quarlo::ui {

class StyleCtx;

// The dismiss button as drawn: its toolkit id and rect; id 0 when none was drawn.
struct NoticeDismiss {
  uint64_t id = 0;
  Rect rect;
};

// Nothing at all while `dismissed` is set; the dismiss button sets it in the frame it activates (the
// container is still drawn in that frame).
NoticeDismiss notification_widget(StyleCtx& style, UiContext& ui, std::string_view key, std::string_view message,
                                  bool& dismissed, bool dismissable, Variant variant);

// As the notification, with no surface (the tint is its whole fill), an icon for the info, success,
// warning and error variants, and label-font text.
NoticeDismiss banner_widget(StyleCtx& style, UiContext& ui, std::string_view key, std::string_view message,
                            bool& dismissed, bool dismissable, Variant variant);

}  // namespace quarlo::ui
