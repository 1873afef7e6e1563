// inputs.cpp: the input group's registration, the toggle, the slider and the segmented control, and
// what the five input widgets share.
//
// Every control follows one frame: binding and props read first (the first fault wins, nothing opened
// yet), the element opened, the settings row around the control when a `label` is given, the toolkit
// component, then the navigation input the component does not see (gamepad confirm or directions),
// and the field written only when the user changed the value, setting the frame's changed flag.
#include "ns/ui/inputs.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "errors.h"
#include "ns/ui/bindings.h"
#include "ns/ui/ids.h"
#include "ns/ui/props.h"
#include "ns/ui/settings_row.h"
#include "ns/ui/tabs.h"
#include "ns/ui/text.h"
#include "ns/ui/text_box.h"
#include "ns/ui/text_list.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "ns/ui/widgets.h"
#include "quarlo/ui_components/widgets/segmented.h"
#include "quarlo/ui_components/widgets/slider.h"
#include "quarlo/ui_components/widgets/toggle.h"

namespace quarlo::script {
namespace {

constexpr const char* kToggleFields[] = {"label", "hint", "disabled", "key"};
constexpr const char* kSliderFields[] = {"label", "hint", "min", "max", "step", "width", "disabled", "key"};
constexpr const char* kSegmentedFields[] = {"label", "hint", "options", "labels", "disabled", "key"};
constexpr uint16_t kKeyRight = 79, kKeyLeft = 80;
constexpr float kSliderWidth = 224;     // px: 28 grid units
constexpr float kSliderMinWidth = 48;   // px: what a squeezed slider keeps (its thumb travels 28 px)
constexpr float kToggleWidth = 44;      // px: the bare switch

// What every control reads after its binding and before its own props.
struct ControlProps {
  std::optional<std::string> label, hint, key;
  bool disabled = false;
};

ArgResult<ControlProps> read_row_props(const Props& p) {
  ControlProps out;
  auto label = prop_string(p, "label");
  if (!label) return err(label.error());
  out.label = std::move(*label);
  auto hint = prop_string(p, "hint");
  if (!hint) return err(hint.error());
  out.hint = std::move(*hint);
  return out;
}

ArgResult<void> read_tail_props(const Props& p, ControlProps& out) {
  auto disabled = prop_bool(p, "disabled", false);
  if (!disabled) return err(disabled.error());
  out.disabled = *disabled;
  auto key = prop_string(p, "key");
  if (!key) return err(key.error());
  out.key = std::move(*key);
  return {};
}

// The element and, with a label, the settings row around the control.
struct OpenControl {
  UiState::Opened element;
  std::optional<SettingsRow> row;
  std::string_view name;
  // The width the control may take: its own, unless a settings row too narrow for it squeezes it.
  float width(const RowControl& own) const { return row ? row->control_width : own.width; }
};

OpenControl open_control(UiState& ui, uint64_t site, std::string_view kind, const Binding& b, const ControlProps& p,
                         std::string_view control_id_text, const RowControl& control) {
  OpenControl out;
  out.name = p.label ? std::string_view(*p.label) : std::string_view(b.field);
  out.element = ui.open_element(site, kind, out.name, p.key);
  if (p.label) {
    out.row = open_settings_row(ui, *p.label, p.hint ? std::string_view(*p.hint) : "", control_id_text, control);
  }
  return out;
}

// Closes the settings row; the control's focus stop then spans the row, the line that shows its focus.
void close_control_row(UiState& ui, const OpenControl& c, uint64_t control) {
  if (!c.row) return;
  close_settings_row(ui, c.row->box);
  ui.extend_focus_stop(control, ui.style.last_rect());
}

void finish_control(UiState& ui, const OpenControl& c, UiNode node, const ControlProps& p) {
  if (ui.recording) {
    node.key = p.key;
    node.disabled = p.disabled;
    ui.tree.append_node(std::move(node));
  }
  ui.close_element(c.element.cell);
}

// --- toggle ----------------------------------------------------------------------------------------------

ArgResult<int> toggle_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto binding = read_binding(args, 1);
  if (!binding) return err(binding.error());
  auto props = read_props(args, 3, kToggleFields);
  if (!props) return err(props.error());
  auto p = read_row_props(*props);
  if (!p) return err(p.error());
  if (auto tail = read_tail_props(*props, *p); !tail) return err(tail.error());
  auto start = read_bound_bool(*binding, args);
  if (!start) return err(start.error());
  bool v = *start;

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  OpenControl c = open_control(*ui, site, "toggle", *binding, *p, "", {kToggleWidth, kToggleWidth, kToggleWidth, 0});
  bool flipped = ui::toggle_widget(ui->style, *ui->ui, "", v, p->disabled);
  ElementHit hit = element_id(*ui, "", !p->disabled, false);
  if (!flipped && !p->disabled && ui->confirm_activates(hit.id)) v = !v;
  close_control_row(*ui, c, hit.id);
  bool changed = v != *start;
  if (changed) {
    bind_write_bool(*binding, L, v);
    ui->changed = true;
  }
  UiNode node = UiNode::make("toggle", c.name, c.element.id, hit.id, hit.rect);
  node.value = v;
  finish_control(*ui, c, std::move(node), *p);
  lua_pushboolean(L, changed);
  return 1;
}

// --- slider ----------------------------------------------------------------------------------------------

UiTextStyle slider_value_style() { return make_ui_text_style(role_metrics(Role::Label), true); }

// The width of the slider's value item: its widest text, at its ends or now (digits in equal cells, so
// moving the thumb never changes it).
float slider_value_width(ui::UiContext& ctx, double min, double max, double v, double step) {
  UiTextStyle style = slider_value_style();
  float w = 1;
  for (double at : {min, max, v}) w = std::max(w, measure_ui_text(ctx, style, slider_value_text(at, step)));
  return std::ceil(w);
}

void draw_slider_value(UiState& ui, uint64_t id, double v, double step, float width) {
  ui::UiContext& ctx = *ui.ui;
  const ui::Theme t = ui.theme();
  std::string s = slider_value_text(v, step);
  UiTextStyle style = slider_value_style();
  ui::Rect item = ctx.allocate_rect({width, role_metrics(Role::Label).line_height});
  float w = measure_ui_text(ctx, style, s);
  draw_ui_text(ctx, style, {item.max.x - w, item.min.y + 3}, s, ctx.focus == id ? t.primary : t.base_content);
}

ArgResult<int> slider_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto binding = read_binding(args, 1);
  if (!binding) return err(binding.error());
  auto props = read_props(args, 3, kSliderFields);
  if (!props) return err(props.error());
  auto p = read_row_props(*props);
  if (!p) return err(p.error());
  auto min = prop_number(*props, "min", 0);
  if (!min) return err(min.error());
  auto max = prop_number(*props, "max", 100);
  if (!max) return err(max.error());
  auto step = prop_number(*props, "step", 1);
  if (!step) return err(step.error());
  if (!(*min < *max && *step > 0)) {
    return err(props_error(*props, fmt::format("expected min < max and step > 0, got min {}, max {}, step {}",
                                               float_text(*min), float_text(*max), float_text(*step))));
  }
  auto width = prop_grid_units(*props, "width");
  if (!width) return err(width.error());
  if (auto tail = read_tail_props(*props, *p); !tail) return err(tail.error());
  auto bound = read_bound_number(*binding, args);
  if (!bound) return err(bound.error());
  const float start = static_cast<float>(*bound);
  float v = start;
  ui::SliderOptions options;
  options.min = static_cast<float>(*min);
  options.max = static_cast<float>(*max);
  options.step = static_cast<float>(*step);
  options.width = width->value_or(kSliderWidth);
  options.disabled = p->disabled;

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  const float value_width = slider_value_width(*ui->ui, *min, *max, v, *step);
  const float least = std::min(kSliderMinWidth, options.width);
  RowControl own{options.width, least, least, value_width};
  OpenControl c = open_control(*ui, site, "slider", *binding, *p, "slider", own);
  options.width = c.width(own);
  ui::slider_widget(ui->style, *ui->ui, "slider", v, options);
  ElementHit hit = element_id(*ui, "slider", !p->disabled, true);
  int d = adjust_direction(*ui, hit.id);
  if (d != 0 && !p->disabled) {
    v = ui::snap_to_step(v + static_cast<float>(d) * options.step, options.min, options.max, options.step);
  }
  draw_slider_value(*ui, hit.id, v, *step, value_width);
  close_control_row(*ui, c, hit.id);
  bool changed = std::fabs(static_cast<double>(v) - static_cast<double>(start)) > 1e-9;
  if (changed) {
    bool integers = std::trunc(*step) == *step && std::trunc(*min) == *min;
    bind_write_number(*binding, L, static_cast<double>(v), integers);
    ui->changed = true;
  }
  UiNode node = UiNode::make("slider", c.name, c.element.id, hit.id, hit.rect);
  node.value = static_cast<double>(v);
  finish_control(*ui, c, std::move(node), *p);
  lua_pushboolean(L, changed);
  return 1;
}

// --- segmented -------------------------------------------------------------------------------------------

// Pushes the texts of a sequence (each kept on the stack for the call) into `out`: strings as they are,
// anything else through `text_of`. False when the stack cannot grow.
template <class TextOf>
bool push_texts(lua_State* L, int table, size_t count, TextList& out, TextOf text_of) {
  if (!lua_checkstack(L, static_cast<int>(std::min<size_t>(count, 1u << 20)) + 4)) return false;
  for (size_t i = 0; i < count; ++i) {
    if (lua_rawgeti(L, table, static_cast<lua_Integer>(i + 1)) != LUA_TSTRING) {
      std::string text = text_of(lua_gettop(L));
      lua_pop(L, 1);
      lua_pushlstring(L, text.data(), text.size());
    }
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    out.push_back({s, len});
  }
  return true;
}

size_t sequence_length(lua_State* L, int table) {
  size_t n = 0;
  while (lua_rawgeti(L, table, static_cast<lua_Integer>(n + 1)) != LUA_TNIL) {
    lua_pop(L, 1);
    ++n;
  }
  lua_pop(L, 1);
  return n;
}

ArgResult<int> segmented_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto binding = read_binding(args, 1);
  if (!binding) return err(binding.error());
  auto props = read_props(args, 3, kSegmentedFields);
  if (!props) return err(props.error());
  auto p = read_row_props(*props);
  if (!p) return err(p.error());
  if (auto tail = read_tail_props(*props, *p); !tail) return err(tail.error());
  int t = push_prop(*props, "options");  // stays on the stack for the call
  int options = lua_gettop(L);
  if (t == LUA_TNIL) return err(props_error(*props, "field options is required (the values to choose from)"));
  if (t != LUA_TTABLE) {
    return err(props_error(*props, fmt::format("field options expected table, got {}", lua_type_name(L, options))));
  }
  size_t count = sequence_length(L, options);
  if (count == 0) return err(props_error(*props, "field options is empty"));
  TextList texts;
  int lt = push_prop(*props, "labels");
  int labels = lua_gettop(L);
  bool ok = true;
  if (lt == LUA_TNIL) {
    ok = push_texts(L, options, count, texts, [&](int at) { return option_label(L, at); });
  } else {
    if (lt != LUA_TTABLE) {
      return err(props_error(*props, fmt::format("field labels expected {{string}}, got {}", lua_type_name(L, labels))));
    }
    size_t given = sequence_length(L, labels);
    for (size_t i = 0; i < given; ++i) {
      int it = lua_rawgeti(L, labels, static_cast<lua_Integer>(i + 1));
      bool fits = it == LUA_TSTRING || it == LUA_TNUMBER;
      std::string_view type = lua_type_name(L, -1);
      lua_pop(L, 1);
      if (!fits) return err(props_error(*props, fmt::format("field labels expected {{string}}, got {}", type)));
    }
    if (given != count) {
      return err(props_error(*props, fmt::format("field labels has {} entries for {} options", given, count)));
    }
    ok = push_texts(L, labels, count, texts, [&](int at) { return option_label(L, at); });
  }
  if (!ok) return err(props_error(*props, "field options has too many entries"));
  push_bound_value(*binding, L);
  int bound = lua_gettop(L);
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    lua_rawgeti(L, options, static_cast<lua_Integer>(i + 1));
    bool same = option_equals(L, -1, bound);
    lua_pop(L, 1);
    if (same) {
      start = i;
      break;
    }
  }
  auto selected = static_cast<uint32_t>(start);

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  ui::Theme theme = ui->theme();
  RowControl own{ui::segmented_width(*ui->ui, theme, texts.view()), ui::segmented_whole_width(*ui->ui, theme, texts.view()),
                 ui::segmented_min_width(theme, count), 0};
  OpenControl c = open_control(*ui, site, "segmented", *binding, *p, "seg", own);
  std::vector<ui::Rect> segments(ui->recording ? count : 0);  // the options' nodes, in test mode only
  ui::segmented_widget(ui->style, *ui->ui, "seg", texts.view(), selected, p->disabled, c.width(own), segments);
  ElementHit hit = element_id(*ui, "seg", !p->disabled, true);
  int d = adjust_direction(*ui, hit.id);
  if (d != 0 && !p->disabled) {
    selected = static_cast<uint32_t>(std::clamp<int64_t>(int64_t(selected) + d, 0, int64_t(count) - 1));
  }
  close_control_row(*ui, c, hit.id);
  bool changed = selected != start;
  if (changed) {
    lua_rawgeti(L, options, static_cast<lua_Integer>(selected) + 1);
    bind_write(*binding, L);
    ui->changed = true;
  }
  UiNode node = UiNode::make("segmented", c.name, c.element.id, hit.id, hit.rect);
  node.value = std::string(texts[selected]);
  if (ui->recording) {
    // The options are elements of their own, as a dropdown's rows are: a test clicks one by its label.
    node.key = p->key;
    node.disabled = p->disabled;
    ui->tree.push_node(std::move(node));
    for (size_t i = 0; i < count; ++i) {
      UiNode option = UiNode::make("option", texts[i], c.element.id, p->disabled ? 0 : hit.id, segments[i]);
      option.selected = i == selected;
      option.disabled = p->disabled;
      option.part = true;
      ui->tree.append_node(std::move(option));
    }
    ui->end_tree_node();
  }
  ui->close_element(c.element.cell);
  lua_pushboolean(L, changed);
  return 1;
}

// ORDER: the group's registration order.
constexpr UiFunction kInputs[] = {
    {"toggle", "quarlo.ui.toggle", false, toggle_body, {}},
    {"slider", "quarlo.ui.slider", false, slider_body, {}},
    {"segmented", "quarlo.ui.segmented", false, segmented_body, {}},
    {"input", "quarlo.ui.input", false, input_body, {}},
    {"tabs", "quarlo.ui.tabs", false, tabs_body, {}},
};

// The number of decimals of the shortest text that reads back as the same 32-bit float.
int shortest_decimals(float step) {
  char text[64];
  auto r = std::to_chars(text, text + sizeof text, step, std::chars_format::fixed);
  std::string_view s(text, r.ptr - text);
  size_t dot = s.find('.');
  return dot == std::string_view::npos ? 0 : static_cast<int>(s.size() - dot - 1);
}

}  // namespace

void close_settings_row(UiState& ui, const OpenBox& row) {
  close_box(ui, row);
  ui::Rect r = ui.style.last_rect();
  ui.ui->fill_rect({{r.min.x + 12, r.max.y - 1}, {r.max.x - 12, r.max.y}}, ui.theme().border, 0);
}

int adjust_direction(const UiState& ui, uint64_t id) {
  if (ui.is_inert() || id != ui.ui->focus || !ui.ui->keys_reach()) return 0;
  bool left = ui.actions[kNavLeft] && !ui.ui->key_pressed(kKeyLeft, true);
  bool right = ui.actions[kNavRight] && !ui.ui->key_pressed(kKeyRight, true);
  return int(right) - int(left);
}

std::string slider_value_text(double v, double step) {
  if (step - std::trunc(step) == 0) {
    double r = std::isnan(v) ? 0 : std::round(v);
    if (r >= 9.2233720368547758e18) return fmt::format("{}", std::numeric_limits<int64_t>::max());
    if (r <= -9.2233720368547758e18) return fmt::format("{}", std::numeric_limits<int64_t>::min());
    return fmt::format("{}", static_cast<int64_t>(r));
  }
  int decimals = std::clamp(shortest_decimals(static_cast<float>(step)), 1, 4);
  double scale = std::pow(10.0, decimals);
  double scaled = std::isnan(v) ? 0 : std::round(v * scale);  // halves away from zero
  if (std::fabs(scaled) >= 9e15) return fmt::format("{:.{}f}", v, decimals);
  auto n = static_cast<int64_t>(scaled);
  uint64_t mag = n < 0 ? uint64_t(-n) : uint64_t(n), unit = static_cast<uint64_t>(scale);
  return fmt::format("{}{}.{:0{}}", n < 0 ? "-" : "", mag / unit, mag % unit, decimals);
}

bool option_equals(lua_State* L, int a, int b) {
  int ta = lua_type(L, a), tb = lua_type(L, b);
  if (ta != tb) return false;
  switch (ta) {
    case LUA_TNUMBER: return std::fabs(lua_tonumber(L, a) - lua_tonumber(L, b)) < 1e-9;
    case LUA_TBOOLEAN: return lua_toboolean(L, a) == lua_toboolean(L, b);
    case LUA_TSTRING: {
      size_t la = 0, lb = 0;
      const char* sa = lua_tolstring(L, a, &la);
      const char* sb = lua_tolstring(L, b, &lb);
      return std::string_view(sa, la) == std::string_view(sb, lb);
    }
    default: return false;
  }
}

std::string option_label(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER:
      if (lua_isinteger(L, index)) return std::to_string(lua_tointeger(L, index));
      return float_text(lua_tonumber(L, index));
    case LUA_TSTRING: {
      size_t len = 0;
      const char* s = lua_tolstring(L, index, &len);
      return std::string(s, len);
    }
    default: return "?";
  }
}

void register_ui_inputs(lua_State* L, int table_index) {
  for (const UiFunction& f : kInputs) register_ui_function(L, table_index, f);
}

}  // namespace quarlo::script
