// tabs.cpp: quarlo.ui.tabs. The labels stay Lua strings on the stack for the call (a number label is
// converted there), so the tab texts are views that need no copy. A row strip is the toolkit's tabs;
// a vertical strip is drawn here as section rows with an accent bar on the selected one.
#include "ns/ui/tabs.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "errors.h"
#include "ns/ui/bindings.h"
#include "ns/ui/ids.h"
#include "ns/ui/layout.h"
#include "ns/ui/props.h"
#include "ns/ui/text.h"
#include "ns/ui/text_list.h"
#include "ns/ui/ui_state.h"
#include "ns/ui/widgets.h"
#include "quarlo/ui_components/widgets/tab.h"
#include "quarlo/ui_style/elevation.h"

namespace quarlo::script {
namespace {

constexpr const char* kTabsFields[] = {"vertical", "icons", "key"};
constexpr float kTabHeight = 44;  // px
constexpr uint16_t kKeyEnter = 40, kKeySpace = 44;

size_t from_one_based(uint64_t n, size_t count) { return std::min<uint64_t>(n == 0 ? 0 : n - 1, count - 1); }

// A float as an unsigned count: negative and NaN give 0, beyond the range the largest.
uint64_t float_to_count(double x) {
  if (!(x > 0)) return 0;
  if (x >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(x);
}

}  // namespace

std::optional<TabStart> tab_start(lua_State* L, int value, std::span<const std::string_view> labels) {
  size_t count = labels.size();
  switch (lua_type(L, value)) {
    case LUA_TNIL: return TabStart{0, false};
    case LUA_TNUMBER:
      if (lua_isinteger(L, value)) return TabStart{from_one_based(static_cast<uint64_t>(lua_tointeger(L, value)), count), true};
      return TabStart{from_one_based(float_to_count(lua_tonumber(L, value)), count), true};
    case LUA_TSTRING: {
      size_t len = 0;
      const char* s = lua_tolstring(L, value, &len);
      auto it = std::find(labels.begin(), labels.end(), std::string_view(s, len));
      return TabStart{it == labels.end() ? 0 : static_cast<size_t>(it - labels.begin()), false};
    }
    default: return std::nullopt;
  }
}

TabRow vertical_tab_row(UiState& s, std::string_view label, Icon icon, bool selected) {
  ui::UiContext& ctx = *s.ui;
  const ui::Theme t = s.theme();
  TabRow out;
  out.id = ctx.make_id(label);
  out.rect = ctx.allocate_rect({0, kTabHeight});
  const ui::Rect& rect = out.rect;
  ui::Interaction in = ctx.interact(out.id, rect);
  ctx.add_focus_stop(out.id);
  if (in.pressed) ctx.set_focus(out.id);
  bool focused = ctx.focus == out.id;
  out.activated = in.clicked || (focused && (ctx.key_pressed(kKeyEnter, false) || ctx.key_pressed(kKeySpace, false))) ||
                  s.confirm_activates(out.id);
  s.add_focus_stop(out.id, rect, false);

  float r = t.radius(2);
  ui::Radii radii{r, r, r, r};
  if (focused) {
    float grow = t.focus_ring_width + t.focus_ring_offset, rr = r + grow;
    ctx.draw_shadow(rect, t.focus_glow, radii, {0, 0}, t.focus_glow_blur);
    ctx.draw_rect_stroke(rect.shrink(-grow), 0, {rr, rr, rr, rr}, t.focus_ring, t.focus_ring_width);
  }
  if (selected) {
    ui::draw_elevation(ctx, rect, radii, t.elevation(1));
    ctx.fill_rect(rect, ui::mix_color(t.surface_3, t.base_200), r);
    ctx.fill_rect({{rect.min.x, rect.min.y + 12}, {rect.min.x + 3, rect.max.y - 12}}, t.primary, 1.5f);
  } else if (in.hovered) {
    ctx.fill_rect(rect, t.hover_tint, r);
  }
  ui::Color content = selected || in.hovered ? t.base_content : t.text_muted;
  float x = rect.min.x + 12, cy = (rect.min.y + rect.max.y) / 2;
  if (icon != Icon::None) {
    draw_icon_at(ctx, icon, selected ? t.primary : content, x + 10, cy, 20);
    x += 32;
  }
  const RoleMetrics& role = role_metrics(Role::Label);
  std::string upper;
  draw_fitted_ui_text(ctx, make_ui_text_style(role, false), {x, cy - 7}, apply_text_case(t, role, label, upper),
                      rect.max.x - 12 - x, content);
  return out;
}

ArgResult<int> tabs_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto binding = read_binding(args, 1);
  if (!binding) return err(binding.error());
  auto list = arg_table(args, 3, "labels");
  if (!list) return err(list.error());
  TextList labels;
  for (lua_Integer i = 1;; ++i) {
    if (!lua_checkstack(L, 2)) return err(arg_error(args, 3, "labels", "has too many items"));
    int t = lua_rawgeti(L, *list, i);
    if (t == LUA_TNIL) {
      lua_pop(L, 1);
      break;
    }
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return err(arg_error(args, 3, "labels", "expected {string}"));
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);  // stays on the stack for the call
    labels.push_back({s, len});
  }
  if (labels.empty()) return err(arg_error(args, 3, "labels", "is empty"));
  auto props = read_props(args, 4, kTabsFields);
  if (!props) return err(props.error());
  auto vertical = prop_bool(*props, "vertical", false);
  if (!vertical) return err(vertical.error());
  auto icon_names = prop_string_list(*props, "icons");
  if (!icon_names) return err(icon_names.error());
  std::vector<Icon> icons;
  if (*icon_names) {
    for (const std::string& name : **icon_names) {
      std::optional<Icon> icon = icon_index(name);
      if (!icon) return err(props_error(*props, fmt::format("field icons: unknown icon \"{}\"", name)));
      icons.push_back(*icon);
    }
  }
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());
  push_bound_value(*binding, L);
  std::optional<TabStart> start = tab_start(L, lua_gettop(L), labels.view());
  if (!start) {
    return err(arg_error(args, 2, "field",
                         fmt::format("\"{}\" holds a {}; tabs bind a string (the label) or an integer (1-based)",
                                     binding->field, lua_type_name(L, -1))));
  }
  lua_pop(L, 1);

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "tabs", binding->field, *key);
  LayoutProps layout = default_layout_props();
  layout.gap = *vertical ? 4.0f : 8.0f;
  OpenBox strip = open_box(*ui, layout, !*vertical, {}, {});
  if (ui->recording) ui->tree.push_node(container_node("tabs", binding->field, opened.id, strip.id, *key));
  size_t selected = start->selected;
  for (size_t i = 0; i < labels.size(); ++i) {
    Icon icon = i < icons.size() ? icons[i] : Icon::None;
    bool on = i == selected;
    TabRow row;
    if (*vertical) {
      row = vertical_tab_row(*ui, labels[i], icon, on);
    } else {
      ui::TabOptions options;
      options.height = kTabHeight;
      options.icon = icon;
      options.selected = on;
      bool clicked = ui::tab_widget(ui->style, *ui->ui, labels[i], options).activated;
      ElementHit hit = element_id(*ui, labels[i], true, false);
      row = TabRow{hit.id, clicked || ui->confirm_activates(hit.id), hit.rect};
    }
    if (row.activated) selected = i;
    if (ui->recording) {
      UiNode node = UiNode::make("tab", labels[i], opened.id, row.id, row.rect);
      node.selected = on;
      ui->tree.append_node(std::move(node));
    }
  }
  ui->end_tree_node();
  close_box(*ui, strip);
  bool changed = selected != start->selected;
  if (changed) {
    if (start->index_mode) {
      bind_write_index(*binding, L, selected + 1);
    } else {
      bind_write_string(*binding, L, labels[selected]);
    }
    ui->changed = true;
  }
  ui->close_element(opened.cell);
  lua_pushboolean(L, changed);
  return 1;
}

}  // namespace quarlo::script
