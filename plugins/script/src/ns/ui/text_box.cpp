// text_box.cpp: quarlo.ui.input. The toolkit's text field edits a byte buffer of `max_len` bytes (caret,
// selection and editing keys are its own, kept under the field's id); this file gives it the script
// UI's look for the one call, then draws the caption, placeholder, counter and outline around it and
// turns the buffer back into the field's string.
//
// A bound string longer than `max_len` is shown cut but written back only once the user edits it, so
// merely showing a box never shortens the game's string.
#include "ns/ui/text_box.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "ns/ui/bindings.h"
#include "ns/ui/ids.h"
#include "ns/ui/layout.h"
#include "ns/ui/props.h"
#include "ns/ui/text.h"
#include "ns/ui/ui_state.h"
#include "quarlo/core/utf8.h"
#include "quarlo/ui_core/text_field.h"

namespace quarlo::script {
namespace {

constexpr const char* kInputFields[] = {"label", "placeholder", "max_len", "disabled", "key"};
constexpr float kFieldHeight = 44;  // px
constexpr float kFieldInset = 16;   // px: the text's inset from the field's left edge
constexpr float kTextRoom = 128;    // px: the least room for the text, beside the counter

// Characters of a text; an ill-formed byte counts as one.
size_t character_count(std::string_view text) {
  size_t n = 0;
  for (size_t at = 0; at < text.size(); ++n) {
    auto rest = std::span(reinterpret_cast<const uint8_t*>(text.data()) + at, text.size() - at);
    at += std::max<size_t>(1, utf8::sequence_length(rest));
  }
  return n;
}

// Sets the context's text-field look (and typed text as its input) for one call; puts them back when it goes.
class FieldLook {
 public:
  FieldLook(ui::UiContext& ctx, const ui::Theme& t) : ctx_(ctx), saved_(ctx.style), saved_events_(ctx.use_text_events) {
    ui::UiStyle& s = ctx.style;
    s.row_height = kFieldHeight;
    s.padding = kFieldInset;
    s.radius = t.radius(2);
    s.field_color = s.field_hover_color = t.base_200;
    s.focus_ring_color = t.focus_ring;
    s.caret_color = t.primary;
    s.text_color = t.base_content;
    ctx.use_text_events = true;  // typed text arrives as text records, never as key characters
  }
  ~FieldLook() {
    ctx_.style = saved_;
    ctx_.use_text_events = saved_events_;
  }
  FieldLook(const FieldLook&) = delete;
  FieldLook& operator=(const FieldLook&) = delete;

 private:
  ui::UiContext& ctx_;
  ui::UiStyle saved_;
  bool saved_events_;
};

}  // namespace

void text_box(UiState& ui, std::optional<std::string_view> caption, std::string_view placeholder, size_t max_len,
              std::string_view start, bool disabled, TextBoxResult& out) {
  ui::UiContext& ctx = *ui.ui;
  const ui::Theme t = ui.theme();
  max_len = std::clamp<size_t>(max_len, 1, kMaxTextBoxBytes);
  UiTextStyle caption_style = make_ui_text_style(role_metrics(Role::Caption), false);
  UiTextStyle body = make_ui_text_style(role_metrics(Role::Body), false);
  auto counter_text = [&](char (&buffer)[48], size_t count) {
    auto written = fmt::format_to_n(buffer, sizeof buffer, "{} / {}", count, max_len);
    return std::string_view(buffer, written.out - buffer);
  };
  // The box fills its row or column, never narrower than its text room, the widest counter and the
  // placeholder need.
  char widest[48];
  float room = std::max(kTextRoom, measure_ui_text(ctx, body, placeholder));
  LayoutProps layout = default_layout_props();
  layout.gap = 8;
  ui::StyleProps look;
  look.fill_across = true;
  look.min_size = {3 * kFieldInset + room + measure_ui_text(ctx, caption_style, counter_text(widest, max_len)), 0};
  OpenBox column = open_box(ui, layout, false, {}, look);
  if (caption) {
    UiTextStyle style = make_ui_text_style(role_metrics(Role::Caption), false);
    ui::Rect at = ctx.allocate_text_rect({std::max(measure_ui_text(ctx, style, *caption), 1.0f), 16},
                                         ui_text_lead(ctx, style, *caption));
    draw_fitted_ui_text(ctx, style, at.min, *caption, at.width(), t.text_muted);
  }
  out.len = utf8::floor_boundary(start, max_len);
  std::memcpy(out.buffer.data(), start.data(), out.len);
  out.id = ctx.make_id("field");
  if (!disabled) ui.autofocus(out.id, false);

  DrawMark mark = ui.draw_mark();
  float r = t.radius(2);
  ui::Radii radii{r, r, r, r};
  {
    FieldLook look(ctx, t);
    if (disabled) {
      ctx.fill_rect(ctx.allocate_rect({0, kFieldHeight}), ui::color_fade(t.base_200, 0.6f), r);
    } else {
      ui::TextFieldResult edit = ui::text_field_widget(ctx, "field", std::span(out.buffer.data(), max_len), out.len);
      out.edited = edit.changed;
      out.submitted = edit.submitted;
    }
  }
  out.rect = ui.style.last_rect();
  bool focused = !disabled && ctx.focus == out.id;
  if (focused) {
    ui.insert_draw_command(mark, ui::shadow_command(out.rect, t.focus_glow, radii, {0, 0}, t.focus_glow_blur));
  } else {
    ctx.draw_rect_stroke(out.rect, 0, radii, t.border_strong, t.border_width);
  }
  float cy = (out.rect.min.y + out.rect.max.y) / 2;
  if (out.len == 0 && !focused && !placeholder.empty()) {
    draw_ui_text(ctx, body, {out.rect.min.x + kFieldInset, cy - 8}, placeholder, t.text_faint);
  }
  char counter[48];
  std::string_view count = counter_text(counter, character_count(out.text()));
  float cw = measure_ui_text(ctx, caption_style, count);
  draw_ui_text(ctx, caption_style, {out.rect.max.x - kFieldInset - cw, cy - 6.5f}, count, t.text_faint);
  close_box(ui, column);
  if (!disabled) {
    ui.add_focus_stop(out.id, out.rect, false);
    ui.mark_text_box(out.id);
  }
}

ArgResult<int> input_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto binding = read_binding(args, 1);
  if (!binding) return err(binding.error());
  auto props = read_props(args, 3, kInputFields);
  if (!props) return err(props.error());
  auto label = prop_string(*props, "label");
  if (!label) return err(label.error());
  auto placeholder = prop_string(*props, "placeholder");
  if (!placeholder) return err(placeholder.error());
  auto max_len = prop_number(*props, "max_len", 64);
  if (!max_len) return err(max_len.error());
  if (!(std::trunc(*max_len) == *max_len && *max_len >= 1 && *max_len <= double(kMaxTextBoxBytes))) {
    return err(props_error(*props, fmt::format("field max_len expected a whole number 1..1024, got {}", float_text(*max_len))));
  }
  auto disabled = prop_bool(*props, "disabled", false);
  if (!disabled) return err(disabled.error());
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());
  auto text = read_bound_string(*binding, args);
  if (!text) return err(text.error());
  std::string_view name = label->has_value() ? std::string_view(**label) : std::string_view(binding->field);
  std::optional<std::string_view> caption;
  if (*label) caption = **label;

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "input", name, *key);
  TextBoxResult box;
  text_box(*ui, caption, placeholder->value_or(std::string()), static_cast<size_t>(*max_len), *text, *disabled, box);
  std::string lossy;
  std::string_view after = box.text();
  if (!utf8::valid(after)) after = lossy = utf8::decode_lossy(std::span(box.buffer.data(), size_t(box.len)));
  if (box.edited && after != *text) {
    bind_write_string(*binding, L, after);
    ui->changed = true;
  }
  if (ui->recording) {
    UiNode node = UiNode::make("input", name, opened.id, box.id, box.rect);
    node.key = *key;
    node.disabled = *disabled;
    node.value = std::string(after);
    ui->tree.append_node(std::move(node));
  }
  ui->close_element(opened.cell);
  lua_pushboolean(L, box.submitted);
  return 1;
}

}  // namespace quarlo::script
