// button_label.cpp: upper-casing, letter spacing, measuring and drawing of button labels.
#include "quarlo/ui_components/shared/button_label.h"

#include <cmath>

#include "quarlo/core/utf8.h"
#include "quarlo/ui_components/shared/upper_case.h"
#include "quarlo/ui_core/text_wrap.h"
#include "quarlo/ui_core/ui_context.h"

namespace quarlo::ui {

std::string button_label_text(const Theme& theme, std::string_view label) {
  return theme.uppercase_labels ? upper_case(label) : std::string(label);
}

float letter_spacing(const Theme& theme, float size) {
  const float s = size * theme.label_tracking;
  return std::fabs(s) < 0.5f ? 0.0f : s;
}

namespace {

// Byte length of the character at the start of `text`; an ill-formed byte counts as one.
size_t char_len(std::string_view text) {
  const size_t n =
      utf8::sequence_length({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  return n == 0 ? 1 : n;
}

}  // namespace

Vec2 measure_button_label(UiContext& ui, const Theme& theme, uint32_t font, std::string_view label, float size) {
  // Most themes neither upper-case nor space letters: the label is then measured as it is.
  const float s = letter_spacing(theme, size);
  if (!theme.uppercase_labels && s == 0) return ui.text_measure->measure(font, label, size);
  const std::string t = button_label_text(theme, label);
  Vec2 m = ui.text_measure->measure(font, t, size);
  if (s == 0) return m;
  size_t n = 0;
  for (std::string_view rest = t; !rest.empty(); rest.remove_prefix(char_len(rest))) ++n;
  if (n > 1) m.x += static_cast<float>(n - 1) * s;
  return m;
}

void draw_button_label(UiContext& ui, const Theme& theme, Vec2 pos, std::string_view label, Color color,
                       float size, uint32_t font) {
  const float s = letter_spacing(theme, size);
  if (!theme.uppercase_labels && s == 0) {
    ui.draw_text(pos, label, color, font, size);
    return;
  }
  const std::string t = button_label_text(theme, label);
  if (s == 0) {
    ui.draw_text(pos, t, color, font, size);
    return;
  }
  for (std::string_view rest = t; !rest.empty();) {
    const std::string_view c = rest.substr(0, char_len(rest));
    ui.draw_text(pos, c, color, font, size);
    pos.x += s + ui.text_measure->measure(font, c, size).x;
    rest.remove_prefix(c.size());
  }
}

namespace {

// The label whole when it fits (within the context's slack), else the part before the ellipsis, or
// nothing where not even the ellipsis fits; `gap` is the letter spacing drawn between that part and the
// ellipsis.
FittedLabel fit_with(UiContext& ui, std::string_view label, float width, const TextWidth& width_of, float gap) {
  const float whole = width_of(label);
  if (whole <= width + ui.fit_slack()) return {label, false, whole};
  const float ellipsis = width_of(kEllipsis);
  if (ellipsis > width + ui.fit_slack()) return {label.substr(0, 0), false, 0};
  const std::string_view text = label.substr(0, ellipsis_cut(label, width, width_of, 0, gap));
  return {text, true, (text.empty() ? 0 : width_of(text) + gap) + ellipsis};
}

}  // namespace

FittedLabel fit_button_label(UiContext& ui, const Theme& theme, uint32_t font, std::string_view label, float size,
                             float width) {
  auto width_of = [&](std::string_view piece) { return measure_button_label(ui, theme, font, piece, size).x; };
  return fit_with(ui, label, width, width_of, letter_spacing(theme, size));
}

void draw_fitted_label(UiContext& ui, const Theme& theme, Vec2 pos, const FittedLabel& label, Color color, float size,
                       uint32_t font) {
  draw_button_label(ui, theme, pos, label.text, color, size, font);
  if (!label.cut) return;
  const float before = label.text.empty() ? 0 : measure_button_label(ui, theme, font, label.text, size).x + letter_spacing(theme, size);
  draw_button_label(ui, theme, {pos.x + before, pos.y}, kEllipsis, color, size, font);
}

FittedLabel fit_text(UiContext& ui, uint32_t font, std::string_view text, float size, float width) {
  auto width_of = [&](std::string_view piece) { return ui.text_measure->measure(font, piece, size).x; };
  return fit_with(ui, text, width, width_of, 0);
}

void draw_fitted_text(UiContext& ui, Vec2 pos, const FittedLabel& text, Color color, float size, uint32_t font) {
  ui.draw_text(pos, text.text, color, font, size);
  if (!text.cut) return;
  const float before = text.text.empty() ? 0 : ui.text_measure->measure(font, text.text, size).x;
  ui.draw_text({pos.x + before, pos.y}, kEllipsis, color, font, size);
}

float draw_text_within(UiContext& ui, Vec2 pos, std::string_view text, float width, Color color, float size,
                       uint32_t font) {
  const FittedLabel fitted = fit_text(ui, font, text, size, width);
  draw_fitted_text(ui, pos, fitted, color, size, font);
  return fitted.width;
}

float lead_width(std::string_view text, const TextWidth& width_of, size_t n, float spacing) {
  // Summed a character at a time, as ellipsis_cut sums what it keeps: a whole measure of the same
  // characters can come out narrower (kerning), which would leave the cut a character short.
  size_t end = 0;
  float kept = 0;
  for (size_t i = 0; i < n && end < text.size(); ++i) {
    const size_t len = char_len(text.substr(end));
    kept += width_of(text.substr(end, len)) + (i > 0 ? spacing : 0);
    end += len;
  }
  if (end >= text.size()) return width_of(text);
  return kept + spacing + width_of(kEllipsis);
}

float label_lead(UiContext& ui, const Theme& theme, uint32_t font, std::string_view label, float size) {
  auto width_of = [&](std::string_view piece) { return measure_button_label(ui, theme, font, piece, size).x; };
  const std::string shown = button_label_text(theme, label);  // so a lead counts characters as drawn
  return lead_width(shown, width_of, 3, letter_spacing(theme, size));
}

float text_lead(UiContext& ui, uint32_t font, std::string_view text, float size) {
  return lead_width(text, [&](std::string_view piece) { return ui.text_measure->measure(font, piece, size).x; });
}

}  // namespace quarlo::ui
