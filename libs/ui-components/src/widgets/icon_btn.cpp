// icon_btn.cpp: the icon button: a variant face shrunk while pressed, the icon centred on the still rect.
#include "quarlo/ui_components/widgets/icon_btn.h"

#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/shared/widget_face.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {
namespace {

constexpr float kSides[] = {28, 22, 36, 44};  // by ControlSize

}  // namespace

bool icon_btn_widget(StyleCtx& style, UiContext& ui, std::string_view key, ScriptIcon icon,
                     const IconBtnOptions& o) {
  const Theme t = style.theme();
  const float s = kSides[static_cast<uint8_t>(o.size) & 3];
  const WidgetStep w = widget_step(ui, t, key, {s, s}, o.disabled, ForcedState::Auto);
  const float r = o.round ? s / 2 : t.radius(2);
  const Rect face = scale_rect(w.rect, press_scale(t, w.motion.press));
  draw_focus_ring(ui, t, face, r, w.motion.focus);
  const Color content = draw_variant_face(ui, t, face, r, o.variant, o.disabled, w.motion, false);
  draw_icon(ui, script_icon(icon), content, (w.rect.min.x + w.rect.max.x) / 2, (w.rect.min.y + w.rect.max.y) / 2,
            0.55f * s);
  return w.input.activated;
}

}  // namespace quarlo::ui
