// text.cpp: text runs and quarlo.ui.text. A text without tracking that is not numeric is one run
// measured once; otherwise every character is measured on its own (so no kerning between them) and
// placed by hand, digits centred in cells as wide as "0". Drawing and measuring walk the same runs, and
// neither keeps them, so a text on one line allocates nothing for its layout. A text wider than the
// room its box gives it wraps to that room, one line height a line, so the box grows to hold it; a row
// never gives it less room than its widest word.
#include "ns/ui/text.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "ns/ui/icons.h"
#include "ns/ui/ids.h"
#include "ns/ui/props.h"
#include "ns/ui/theme.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "quarlo/core/utf8.h"
#include "quarlo/ui_components/shared/button_label.h"
#include "quarlo/ui_components/shared/upper_case.h"
#include "quarlo/ui_core/text_wrap.h"

namespace quarlo::script {
namespace {

constexpr const char* kTextFields[] = {"role", "tone", "numeric", "align", "icon", "key"};
constexpr const char* kAligns[] = {"start", "center", "end"};

float measure_run(ui::UiContext& ui, const UiTextStyle& style, std::string_view text) {
  return ui.text_measure->measure(style.bold ? 1 : 0, text, style.size).x;
}

// Calls `run(start, end, x)` for every run of the text in order; returns the width.
template <class OnRun>
float walk_runs(ui::UiContext& ui, const UiTextStyle& style, std::string_view text, OnRun&& run) {
  if (std::fabs(style.tracking) < 0.5f && !style.numeric) {
    if (!text.empty()) run(size_t{0}, text.size(), 0.0f);
    return measure_run(ui, style, text);
  }
  float cell = measure_run(ui, style, "0");
  float x = 0;
  bool any = false;
  for (size_t at = 0; at < text.size();) {
    auto rest = std::span(reinterpret_cast<const uint8_t*>(text.data()) + at, text.size() - at);
    size_t n = std::max<size_t>(1, utf8::sequence_length(rest));
    std::string_view ch = text.substr(at, n);
    float w = measure_run(ui, style, ch);
    if (style.numeric && n == 1 && ch[0] >= '0' && ch[0] <= '9') {
      run(at, at + n, x + (cell - w) * 0.5f);
      x += cell;
    } else {
      run(at, at + n, x);
      x += w;
    }
    x += style.tracking;
    any = true;
    at += n;
  }
  if (any) x -= style.tracking;
  return x;
}

float half_away(float v) { return std::round(v); }

ArgResult<int> text_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto s = arg_string(args, 1, "s");
  if (!s) return err(s.error());
  auto props = read_props(args, 2, kTextFields);
  if (!props) return err(props.error());
  auto role = prop_choice(*props, "role", kRoleNames);
  if (!role) return err(role.error());
  Role r = role->has_value() ? static_cast<Role>(**role) : Role::Body;
  auto tone = prop_choice(*props, "tone", kToneNames);
  if (!tone) return err(tone.error());
  size_t t = tone->value_or(r == Role::Overline ? kToneMuted : kToneDefault);
  auto numeric = prop_bool(*props, "numeric", false);
  if (!numeric) return err(numeric.error());
  auto align = prop_choice(*props, "align", kAligns);
  if (!align) return err(align.error());
  size_t a = align->value_or(0);
  auto icon = prop_icon(*props, "icon");
  if (!icon) return err(icon.error());
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "text", *s, *key);
  ui::Theme theme = ui->theme();
  const RoleMetrics& row = role_metrics(r);
  std::string upper;
  std::string_view display = apply_text_case(theme, row, *s, upper);
  UiTextStyle style = make_ui_text_style(row, *numeric);
  ui::UiContext& ctx = *ui->ui;

  float icon_size = *icon == Icon::None ? 0 : half_away(std::clamp(row.size * 1.15f, 12.0f, 24.0f));
  float lead = icon_size > 0 ? icon_size + half_away(row.size * 0.4f) : 0;
  float total = lead + measure_ui_text(ctx, style, display);
  // Wider than the room it has, the text wraps to it; the lines after the first start under its text.
  std::optional<float> room = ui->style.in_frame(ctx) ? ui->style.text_room(ctx)
                                                      : std::optional<float>(ctx.current_layout().rect.width());
  std::vector<ui::TextLine>& wrapped = ui->wrap_lines;  // empty: one line, the whole text
  wrapped.clear();
  if (room && total > *room + ctx.fit_slack()) {
    ui::wrap_text(display, *room - lead, [&](std::string_view piece) { return measure_ui_text(ctx, style, piece); },
                  wrapped);
  }
  const size_t lines = std::max<size_t>(wrapped.size(), 1);
  float height = row.line_height * static_cast<float>(lines);
  // A row short of room narrows the text no further than its widest word: a word is broken only where
  // its box is narrower than the word alone.
  float least = std::min(lead + widest_ui_word(ctx, style, display), ctx.current_layout().rect.width());
  ui::Rect rect =
      a == 0 ? ctx.allocate_text_rect({std::max(total, 1.0f), height}, least) : ctx.allocate_rect({0, height});
  ctx.set_last_rect(rect);

  ui::Color colour = tone_color(theme, t);
  float top = rect.min.y + (row.line_height - row.size) * 0.5f;
  for (size_t i = 0; i < lines; ++i, top += row.line_height) {
    std::string_view line = wrapped.empty() ? display : display.substr(wrapped[i].start, wrapped[i].end - wrapped[i].start);
    float indent = i == 0 ? 0 : lead;
    float width = (i == 0 ? lead : 0) + (wrapped.empty() ? total - lead : measure_ui_text(ctx, style, line));
    float left = rect.min.x + indent;
    if (a == 1) left = (rect.min.x + rect.max.x - width) * 0.5f;
    if (a == 2) left = rect.max.x - width;
    if (i == 0 && *icon != Icon::None) {
      draw_icon_at(ctx, *icon, colour, left + icon_size * 0.5f, rect.min.y + row.line_height * 0.5f, icon_size);
    }
    float x = left + (i == 0 ? lead : 0);
    if (row.display_offset && theme.display_shadow_offset > 0) {
      draw_ui_text(ctx, style, {x, top + theme.display_shadow_offset}, line, theme.display_shadow_color);
    }
    draw_ui_text(ctx, style, {x, top}, line, colour);
  }

  if (ui->recording) {
    UiNode node = UiNode::make("text", *s, opened.id, 0, rect);
    node.key = *key;
    ui->tree.append_node(std::move(node));
  }
  ui->close_element(opened.cell);
  return 0;
}

constexpr UiFunction kText{"text", "quarlo.ui.text", false, text_body, {}};

}  // namespace

UiTextStyle make_ui_text_style(const RoleMetrics& role, bool numeric) {
  return UiTextStyle{role.size, role.tracking * role.size, role.bold, numeric};
}

std::string_view apply_text_case(const ui::Theme& theme, const RoleMetrics& role, std::string_view text,
                                 std::string& buffer) {
  if (!role.upper && !(role.upper_theme && theme.uppercase_labels)) return text;
  buffer = ui::upper_case(text);
  return buffer;
}

UiTextLayout layout_ui_text(ui::UiContext& ui, const UiTextStyle& style, std::string_view text) {
  UiTextLayout out;
  out.width = walk_runs(ui, style, text, [&](size_t start, size_t end, float x) { out.runs.push_back({start, end, x}); });
  return out;
}

float draw_ui_text(ui::UiContext& ui, const UiTextStyle& style, ui::Vec2 pos, std::string_view text, ui::Color colour) {
  uint32_t font = style.bold ? 1 : 0;
  return walk_runs(ui, style, text, [&](size_t start, size_t end, float x) {
    ui.draw_text({pos.x + x, pos.y}, text.substr(start, end - start), colour, font, style.size);
  });
}

float measure_ui_text(ui::UiContext& ui, const UiTextStyle& style, std::string_view text) {
  return walk_runs(ui, style, text, [](size_t, size_t, float) {});
}

float draw_fitted_ui_text(ui::UiContext& ui, const UiTextStyle& style, ui::Vec2 pos, std::string_view text, float width,
                          ui::Color colour) {
  auto width_of = [&](std::string_view piece) { return measure_ui_text(ui, style, piece); };
  const size_t keep = ui::ellipsis_cut(text, width, width_of, ui.fit_slack(), style.tracking);
  if (keep == text.size()) return draw_ui_text(ui, style, pos, text, colour);
  if (keep == 0 && width_of(ui::kEllipsis) > width + ui.fit_slack()) return 0;  // not even the ellipsis fits
  float drawn = keep == 0 ? 0 : draw_ui_text(ui, style, pos, text.substr(0, keep), colour) + style.tracking;
  return drawn + draw_ui_text(ui, style, {pos.x + drawn, pos.y}, ui::kEllipsis, colour);
}

float ui_text_lead(ui::UiContext& ui, const UiTextStyle& style, std::string_view text) {
  auto width_of = [&](std::string_view piece) { return measure_ui_text(ui, style, piece); };
  return ui::lead_width(text, width_of, 3, style.tracking);
}

float widest_ui_word(ui::UiContext& ui, const UiTextStyle& style, std::string_view text) {
  return ui::widest_word(text, [&](std::string_view piece) { return measure_ui_text(ui, style, piece); });
}

void register_ui_text(lua_State* L, int table_index) { register_ui_function(L, table_index, kText); }

}  // namespace quarlo::script
