// style_resolve.h: explicit style overrides and the resolution of theme, tokens and overrides into a style.
#pragma once

#include <optional>

#include "quarlo/ui_style/flex_node.h"
#include "quarlo/ui_style/style_tokens.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::ui {

// Applied after the tokens; an unset field leaves the token result alone.
struct StyleProps {
  std::optional<float> grow;
  std::optional<Edges> pad;
  std::optional<Edges> margin;  // a negative top with the same bottom moves the box up in its parent
  std::optional<float> gap;
  std::optional<float> radius;  // all four corners
  SizeSpec width;               // kind `Auto`: not set
  SizeSpec height;
  Vec2 min_size;                // (0, 0): not set
  Vec2 max_size;
  std::optional<Color> fill;    // also turns the fill on
  std::optional<Color> text_color;
  bool fill_across = false;     // sets FlexStyle::fill_across
};

// A pure function: the theme's body font, type size 2 and base text colour, then every token in the
// set in ascending id order, then the props, then a `Fill` size's weight when no grow was given.
FlexStyle resolve_style(const Theme& theme, const StyleTokens& tokens, const StyleProps& props);
// The two steps of `resolve_style`: the theme's defaults and the tokens, then the props and the weight rule.
FlexStyle resolve_tokens(const Theme& theme, const StyleTokens& tokens);
void apply_props(FlexStyle& style, const StyleProps& props);

}  // namespace quarlo::ui
