// widgets.cpp: the widget group. Each call reads its arguments and props (the first fault in reading
// order wins, before anything is opened), opens one element, lays out and draws it, records its tree
// node and closes it. Widgets keep no state of their own: focus, hover and press live in the UI state
// and the toolkit. Buttons and icon buttons are the toolkit's components; badges, chips and progress
// bars are drawn here from the toolkit's primitives and the active theme.
#include "ns/ui/widgets.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "ns/ui/icons.h"
#include "ns/ui/ids.h"
#include "ns/ui/props.h"
#include "ns/ui/text.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "quarlo/ui_components/shared/motion.h"
#include "quarlo/ui_components/shared/upper_case.h"
#include "quarlo/ui_components/widgets/btn.h"
#include "quarlo/ui_components/widgets/icon_btn.h"
#include "quarlo/ui_style/elevation.h"

namespace quarlo::script {
namespace {

constexpr const char* kButtonFields[] = {"variant", "size", "icon", "primary", "disabled", "wide", "key"};
constexpr const char* kIconBtnFields[] = {"label", "variant", "size", "round", "disabled", "key"};
constexpr const char* kBadgeFields[] = {"variant", "icon", "key"};
constexpr const char* kChipFields[] = {"variant", "icon", "removable", "key"};
constexpr const char* kProgressFields[] = {"label", "variant", "zone", "width", "height", "rate", "key"};

constexpr size_t kVariantPrimary = 2;
constexpr size_t kSizeXl = 3;
// ORDER: kSizeNames.
constexpr ui::ControlSize kControlSizes[] = {ui::ControlSize::Sm, ui::ControlSize::Md, ui::ControlSize::Lg,
                                             ui::ControlSize::Xl};

ui::Variant toolkit_variant(size_t index) { return static_cast<ui::Variant>(std::min<size_t>(index, 10)); }
ui::ControlSize toolkit_size(size_t index) { return kControlSizes[std::min<size_t>(index, 3)]; }

ArgResult<size_t> read_variant(const Props& p, size_t fallback) {
  auto v = prop_choice(p, "variant", kVariantNames);
  if (!v) return err(v.error());
  return v->value_or(fallback);
}

ArgResult<size_t> read_size(const Props& p) {
  auto v = prop_choice(p, "size", kSizeNames);
  if (!v) return err(v.error());
  return v->value_or(kSizeXl);
}

void record_leaf(UiState& ui, UiNode node, const std::optional<std::string>& key) {
  if (!ui.recording) return;
  node.key = key;
  ui.tree.append_node(std::move(node));
}

// --- button, icon_btn ------------------------------------------------------------------------------------

ArgResult<int> button_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto label = arg_string(args, 1, "label");
  if (!label) return err(label.error());
  auto props = read_props(args, 2, kButtonFields);
  if (!props) return err(props.error());
  auto primary = prop_bool(*props, "primary", false);
  if (!primary) return err(primary.error());
  auto variant = read_variant(*props, *primary ? kVariantPrimary : 0);
  if (!variant) return err(variant.error());
  auto size = read_size(*props);
  if (!size) return err(size.error());
  auto disabled = prop_bool(*props, "disabled", false);
  if (!disabled) return err(disabled.error());
  auto wide = prop_bool(*props, "wide", false);
  if (!wide) return err(wide.error());
  auto icon = prop_icon(*props, "icon");
  if (!icon) return err(icon.error());
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "button", *label, *key);
  if (!*disabled) ui->autofocus(ui->ui->make_id(toolkit_id_text(*label, *key)), *primary);
  ui::BtnOptions options;
  options.id = toolkit_id_text(*label, *key);
  options.disabled = *disabled;
  options.wide = *wide;
  options.size = toolkit_size(*size);
  options.variant = toolkit_variant(*variant);
  options.icon = *icon;
  bool clicked = ui::btn_widget(ui->style, *ui->ui, *label, options);
  return finish_button(*ui, L, "button", *label, opened, {clicked, *disabled, false}, *key);
}

ArgResult<int> icon_btn_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto name = arg_string(args, 1, "icon");
  if (!name) return err(name.error());
  std::optional<Icon> icon = icon_index(*name);
  if (!icon) {
    return err(arg_error(args, 1, "icon",
                         fmt::format("unknown icon \"{}\" (icons: {})", *name, fmt::join(kIconNames, ", "))));
  }
  auto props = read_props(args, 2, kIconBtnFields);
  if (!props) return err(props.error());
  auto label = prop_string(*props, "label");
  if (!label) return err(label.error());
  auto variant = read_variant(*props, 0);
  if (!variant) return err(variant.error());
  auto size = read_size(*props);
  if (!size) return err(size.error());
  auto round = prop_bool(*props, "round", false);
  if (!round) return err(round.error());
  auto disabled = prop_bool(*props, "disabled", false);
  if (!disabled) return err(disabled.error());
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());
  std::string_view name_of = label->has_value() ? std::string_view(**label) : std::string_view(*name);

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "icon_btn", name_of, *key);
  ui::IconBtnOptions options;
  options.round = *round;
  options.disabled = *disabled;
  options.size = toolkit_size(*size);
  options.variant = toolkit_variant(*variant);
  bool clicked = ui::icon_btn_widget(ui->style, *ui->ui, toolkit_id_text(name_of, *key), *icon, options);
  return finish_button(*ui, L, "icon_btn", name_of, opened, {clicked, *disabled, false}, *key);
}

// --- badge -----------------------------------------------------------------------------------------------

ui::Rect draw_badge(ui::UiContext& ctx, const ui::Theme& theme, std::string_view text, size_t variant, Icon icon) {
  ui::Color c = variant_color(theme, variant);
  std::string upper = ui::upper_case(text);
  UiTextStyle style = make_ui_text_style(role_metrics(Role::Overline), false);
  style.tracking = 0.78f;  // 0.06 em of 13 px
  float iw = icon == Icon::None ? 0 : 20;
  ui::Rect rect = ctx.allocate_text_rect({measure_ui_text(ctx, style, upper) + iw + 16, 24});
  ctx.set_last_rect(rect);
  float r = theme.radius(1);
  ctx.draw_rect_stroke(rect, ui::with_alpha(c, 36), {r, r, r, r}, ui::with_alpha(c, 110), 1);
  float x = rect.min.x + 8, cy = (rect.min.y + rect.max.y) * 0.5f;
  if (icon != Icon::None) {
    draw_icon_at(ctx, icon, c, x + 8, cy, 16);
    x += 20;
  }
  draw_fitted_ui_text(ctx, style, {x, cy - 6.5f}, upper, rect.max.x - 8 - x, c);
  return rect;
}

ArgResult<int> badge_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto s = arg_string(args, 1, "s");
  if (!s) return err(s.error());
  auto props = read_props(args, 2, kBadgeFields);
  if (!props) return err(props.error());
  auto variant = read_variant(*props, kVariantPrimary);
  if (!variant) return err(variant.error());
  auto icon = prop_icon(*props, "icon");
  if (!icon) return err(icon.error());
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "badge", *s, *key);
  ui::Rect rect = draw_badge(*ui->ui, ui->theme(), *s, *variant, *icon);
  UiNode node = UiNode::make("badge", *s, opened.id, 0, rect);
  node.value = *s;
  record_leaf(*ui, std::move(node), *key);
  ui->close_element(opened.cell);
  return 0;
}

// --- chip ------------------------------------------------------------------------------------------------

struct ChipResult {
  uint64_t remove_id = 0;
  bool clicked = false;
  ui::Rect rect;
};

ChipResult draw_chip(ui::UiContext& ctx, const ui::Theme& theme, std::string_view text, std::optional<size_t> variant,
                     Icon icon, bool removable) {
  UiTextStyle style = make_ui_text_style(role_metrics(Role::Label), false);
  style.bold = false;
  float iw = icon == Icon::None ? 0 : 24, rw = removable ? 24 : 0;
  ChipResult out;
  out.rect = ctx.allocate_text_rect({8 + iw + measure_ui_text(ctx, style, text) + rw + 12, 32});
  ctx.set_last_rect(out.rect);
  const ui::Rect& rect = out.rect;
  ui::SurfaceStyle surface = theme.surface_style(1);
  ui::Radii radii{16, 16, 16, 16};
  ui::draw_elevation(ctx, rect, radii, surface.elevation);
  ctx.draw_rect_stroke(rect, surface.fill, radii, surface.border, surface.border_width);
  float x = rect.min.x + 8, cy = (rect.min.y + rect.max.y) * 0.5f;
  if (icon != Icon::None) {
    draw_icon_at(ctx, icon, variant ? variant_color(theme, *variant) : theme.accent, x + 8, cy, 16);
    x += iw;
  }
  draw_fitted_ui_text(ctx, style, {x, cy - 7}, text, rect.max.x - rw - 12 - x, theme.base_content);
  if (removable) {
    ui::Rect remove{{rect.max.x - rw - 8, rect.min.y}, {rect.max.x, rect.max.y}};
    out.remove_id = ctx.make_id("remove");
    ui::Interaction in = ctx.interact(out.remove_id, remove);
    out.clicked = in.clicked;
    draw_icon_at(ctx, ui::ScriptIcon::X, in.hovered ? theme.base_content : theme.text_muted, remove.min.x + 10, cy, 14);
  }
  return out;
}

ArgResult<int> chip_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto s = arg_string(args, 1, "s");
  if (!s) return err(s.error());
  auto props = read_props(args, 2, kChipFields);
  if (!props) return err(props.error());
  auto variant = prop_choice(*props, "variant", kVariantNames);
  if (!variant) return err(variant.error());
  auto icon = prop_icon(*props, "icon");
  if (!icon) return err(icon.error());
  auto removable = prop_bool(*props, "removable", false);
  if (!removable) return err(removable.error());
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "chip", *s, *key);
  ChipResult chip = draw_chip(*ui->ui, ui->theme(), *s, *variant, *icon, *removable);
  record_leaf(*ui, UiNode::make("chip", *s, opened.id, chip.remove_id, chip.rect), *key);
  ui->close_element(opened.cell);
  lua_pushboolean(L, chip.clicked);
  return 1;
}

// --- progress --------------------------------------------------------------------------------------------

struct ProgressLook {
  size_t variant = kVariantPrimary;
  double zone = 0;
  float width = 0, height = 8;  // px; a width of 0 takes the available width
};

ui::Rect draw_progress(ui::UiContext& ctx, const ui::Theme& theme, float v, const ProgressLook& look) {
  float f = std::clamp(v, 0.0f, 1.0f);  // NaN draws as empty
  if (std::isnan(v)) f = 0;
  ui::Rect rect = ctx.allocate_rect({look.width, look.height});
  ctx.set_last_rect(rect);
  float h = look.height, w = rect.width(), radius = h / 2;
  ctx.fill_rect(rect, theme.track, radius);
  bool zone = look.zone > 0 && look.zone < 1;
  float zx = rect.min.x + w * static_cast<float>(look.zone);
  if (zone) ctx.fill_rect({{zx, rect.min.y}, rect.max}, ui::with_alpha(theme.error, 56), radius);
  ui::Color fill = zone && f >= look.zone ? theme.error : variant_color(theme, look.variant);
  if (f > 0) ctx.fill_rect({rect.min, {rect.min.x + std::max(w * f, h), rect.max.y}}, fill, radius);
  if (zone) ctx.fill_rect({{zx - 1, rect.min.y - 3}, {zx + 1, rect.max.y + 3}}, theme.error, 1);
  return rect;
}

ArgResult<int> progress_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto v = arg_number(args, 1, "v");
  if (!v) return err(v.error());
  auto props = read_props(args, 2, kProgressFields);
  if (!props) return err(props.error());
  auto label = prop_string(*props, "label");
  if (!label) return err(label.error());
  ProgressLook look;
  auto variant = read_variant(*props, kVariantPrimary);
  if (!variant) return err(variant.error());
  look.variant = *variant;
  auto zone = prop_number(*props, "zone", 0);
  if (!zone) return err(zone.error());
  look.zone = *zone;
  auto width = prop_grid_units(*props, "width");
  if (!width) return err(width.error());
  look.width = width->value_or(0);
  auto height = prop_grid_units(*props, "height");
  if (!height) return err(height.error());
  look.height = height->value_or(8);
  auto rate = prop_number(*props, "rate", 0);
  if (!rate) return err(rate.error());
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());
  auto value = static_cast<float>(*v);
  std::string_view name = label->has_value() ? std::string_view(**label) : std::string_view();

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "progress", name, *key);
  ui::Rect rect = draw_progress(*ui->ui, ui->theme(), value, look);
  if (std::optional<float> delay = progress_delay(value, static_cast<float>(*rate), rect.width(), look.height)) {
    ui->ui->request_repaint_in(*delay);
  }
  UiNode node = UiNode::make("progress", name, opened.id, 0, rect);
  node.value = *v;
  record_leaf(*ui, std::move(node), *key);
  ui->close_element(opened.cell);
  return 0;
}

// ORDER: the group's registration order.
constexpr UiFunction kWidgets[] = {
    {"button", "quarlo.ui.button", false, button_body, {}},
    {"icon_btn", "quarlo.ui.icon_btn", false, icon_btn_body, {}},
    {"badge", "quarlo.ui.badge", false, badge_body, {}},
    {"chip", "quarlo.ui.chip", false, chip_body, {}},
    {"progress", "quarlo.ui.progress", false, progress_body, {}},
};

}  // namespace

ui::Color variant_color(const ui::Theme& theme, size_t variant) {
  switch (std::min<size_t>(variant, 10)) {
    case 0: return theme.base_content;
    case 1: return theme.neutral_content;
    case 3: return theme.secondary;
    case 4: return theme.accent;
    case 5: return theme.info;
    case 6: return theme.success;
    case 7: return theme.warning;
    case 8: return theme.error;
    default: return theme.primary;  // primary, ghost, outline
  }
}

ElementHit element_id(UiState& ui, std::string_view label, bool focusable, bool adjustable) {
  ElementHit hit{ui.ui->make_id(label), ui.last_item()};
  if (focusable) ui.add_focus_stop(hit.id, hit.rect, adjustable);
  return hit;
}

std::optional<float> progress_delay(float value, float rate, float width, float height) {
  if (rate > 0 && value > 0 && height > width * value) return (height - width * value) / (rate * width);
  return ui::progress_next_move(value, rate, width);
}

int finish_button(UiState& ui, lua_State* L, std::string_view kind, std::string_view label,
                  const UiState::Opened& opened, const ButtonEnd& end, const std::optional<std::string>& key) {
  ElementHit hit = element_id(ui, toolkit_id_text(label, key), !end.disabled, false);
  bool result = !end.disabled && (end.component || ui.confirm_activates(hit.id));
  UiNode node = UiNode::make(kind, label, opened.id, hit.id, hit.rect);
  node.disabled = end.disabled;
  node.selected = end.selected;
  record_leaf(ui, std::move(node), key);
  ui.close_element(opened.cell);
  lua_pushboolean(L, result);
  return 1;
}

void register_ui_widgets(lua_State* L, int table_index) {
  // ORDER: the group's registration order.
  for (const UiFunction& f : kWidgets) register_ui_function(L, table_index, f);
  for (const UiFunction& f : key_hint_functions()) register_ui_function(L, table_index, f);
  for (const UiFunction& f : row_functions()) register_ui_function(L, table_index, f);
}

}  // namespace quarlo::script
