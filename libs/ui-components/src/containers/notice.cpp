// notice.cpp: notifications and banners: one flex row tinted by the variant, the message, and a ghost
// dismiss button pushed to the end by a flexible spacer.
#include "quarlo/ui_components/containers/notice.h"

#include "quarlo/ui_components/icons/icon_draw.h"
#include "quarlo/ui_components/widgets/icon_btn.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::ui {
namespace {

struct NoticeLook {
  StyleTokens box;
  StyleTokens text;
  Color tint;
  ScriptIcon icon = ScriptIcon::None;
  Color icon_colour = 0;
};

NoticeDismiss notice(StyleCtx& style, UiContext& ui, std::string_view key, std::string_view message, bool& dismissed,
                     bool dismissable, const NoticeLook& look) {
  NoticeDismiss button;
  StyleProps props;
  props.fill = look.tint;
  style.begin(ui, key, look.box, props);
  if (look.icon != ScriptIcon::None) {
    IconSpec spec = script_icon(look.icon);
    spec.colour = look.icon_colour;
    icon_widget(style, ui, spec);
  }
  style.text(ui, message, look.text, StyleProps{});
  if (dismissable) {
    style.item(ui, 0);
    if (icon_btn_widget(style, ui, "dismiss", ScriptIcon::X,
                        IconBtnOptions{.size = ControlSize::Sm, .variant = Variant::Ghost}))
      dismissed = true;
    button = {ui.make_id("dismiss"), ui.last_rect};
  }
  style.end(ui);
  ui.set_last_rect(style.last_rect());
  return button;
}

ScriptIcon banner_icon(Variant v) {
  switch (v) {
    case Variant::Info: return ScriptIcon::Dot;
    case Variant::Success: return ScriptIcon::Check;
    case Variant::Warning: return ScriptIcon::Dot;
    case Variant::Error: return ScriptIcon::X;
    default: return ScriptIcon::None;
  }
}

}  // namespace

NoticeDismiss notification_widget(StyleCtx& style, UiContext& ui, std::string_view key, std::string_view message,
                                  bool& dismissed, bool dismissable, Variant variant) {
  if (dismissed) return {};
  const Theme t = style.theme();
  const Color accent = variant == Variant::Default ? t.base_200 : variant_colors(t, variant).first;
  using T = StyleToken;
  return notice(style, ui, key, message, dismissed, dismissable,
                NoticeLook{{T::Row, T::AlignCenter, T::Gap3, T::Pad4, T::Radius3, T::Surface1}, {T::TextSize1},
                           with_alpha(accent, 30)});
}

NoticeDismiss banner_widget(StyleCtx& style, UiContext& ui, std::string_view key, std::string_view message,
                            bool& dismissed, bool dismissable, Variant variant) {
  if (dismissed) return {};
  const Theme t = style.theme();
  const auto [accent, content] =
      variant == Variant::Default ? std::pair{t.base_200, t.base_content} : variant_colors(t, variant);
  using T = StyleToken;
  return notice(style, ui, key, message, dismissed, dismissable,
                NoticeLook{{T::Row, T::AlignCenter, T::Gap3, T::Pad4, T::Radius3}, {T::TextSize1, T::FontLabel},
                           with_alpha(accent, 25), banner_icon(variant), content});
}

}  // namespace quarlo::ui
