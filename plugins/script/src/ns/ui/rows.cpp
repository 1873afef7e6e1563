// rows.cpp: quarlo.ui.list_item, quarlo.ui.tab and quarlo.ui.card_btn. Tabs and card buttons are the
// toolkit's components finished as buttons are. A list item is drawn here as a row box: its look
// (focused, selected, hovered) is decided from where the row was placed last frame, before the row is
// declared, and the widgets of its `trailing` function sit at the row's end. Whatever trailing does,
// the row closes everything it opened before trailing's error goes on.
#include <lua.hpp>

#include <algorithm>
#include <optional>
#include <string>

#include "ns/ui/icons.h"
#include "ns/ui/ids.h"
#include "ns/ui/layout.h"
#include "ns/ui/text.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "ns/ui/widgets.h"
#include "quarlo/ui_components/widgets/card_btn.h"
#include "quarlo/ui_components/widgets/tab.h"

namespace quarlo::script {
namespace {

// Each list names the props one body passes to read_props, and every name in it is then read by a
// prop_ call in that body or in read_disabled_icon_key. A new prop needs both the entry here and
// the read there.
constexpr const char* kListItemFields[] = {"icon", "sub", "selected", "disabled", "key"};
constexpr const char* kTabFields[] = {"selected", "icon", "disabled", "key"};
constexpr const char* kCardBtnFields[] = {"icon", "sub", "width", "disabled", "key"};

constexpr uint16_t kKeyEnter = 40, kKeySpace = 44;
constexpr float kTabHeight = 44;  // px

// --- list_item -------------------------------------------------------------------------------------------

struct ListItemLook {
  Icon icon = Icon::None;
  // Empty means a one-line row: it selects the lower height, leaves out the second text and
  // shrinks the text block.
  std::string sub;
  bool selected = false;
  bool disabled = false;
};

// Everything up to the trailing widgets: the focus ring, the row box, its node, icon, texts and spacer.
OpenBox open_list_row(UiState& ui, std::string_view label, const ListItemLook& look, uint64_t element,
                      uint64_t row_id, const std::optional<std::string>& key) {
  ui::UiContext& ctx = *ui.ui;
  ui::Theme theme = ui.theme();
  float height = look.sub.empty() ? 52.0f : 64.0f;
  // The row's size is not known until its box closes, so the look is worked out against the rect
  // found under the "box" id. A row with no rect yet, as on its first frame, gets an empty one.
  ui::Rect prev = ui.style.rect_of(ctx.make_id("box")).value_or(ui::Rect{});
  // A focus of 0 means nothing is focused, so it must not match whatever row_id holds.
  bool focused = ctx.focus != 0 && ctx.focus == row_id;
  bool hovered = !look.disabled && prev.contains(ctx.pointer.pos);
  // The first match wins, so a row that is both focused and selected shows the focus fill. The
  // last case is the hover tint at zero alpha, which the alpha test further down turns into no
  // fill at all.
  ui::Color background = focused         ? theme.focus_fill
                         : look.selected ? theme.surface_3
                         : hovered       ? theme.hover_tint
                                         : ui::with_alpha(theme.hover_tint, 0);
  float r2 = theme.radius(2);
  // Glow and ring are drawn before the box is opened, so they come ahead of the row's fill and
  // content in drawing order.
  if (focused) {
    ctx.draw_shadow(prev, theme.focus_glow, {r2, r2, r2, r2}, {0, 0}, theme.focus_glow_blur);
    // A negative shrink grows the rect, and the corner radius grows by the same amount so the ring
    // stays parallel to the row's corners. With a ring width of 2, an offset of 2 and r2 of 8, g
    // is 4 and the ring's radius 12.
    float g = theme.focus_ring_width + theme.focus_ring_offset;
    float rg = r2 + g;
    ctx.draw_rect_stroke(prev.shrink(-g), 0, {rg, rg, rg, rg}, theme.focus_ring, theme.focus_ring_width);
  }

  LayoutProps layout = default_layout_props();
  layout.gap = 12;
  layout.align = 1;  // center
  ui::StyleProps style;
  style.fill_across = true;  // a row of its column, as a menu item is
  style.pad = ui::Edges{16, 0, 16, 0};
  style.height = ui::SizeSpec{height, ui::SizeKind::Px};
  style.radius = r2;
  if (ui::alpha_of(background) != 0) style.fill = background;
  OpenBox box = open_box(ui, layout, true, {}, style);
  // The node carries box.id, so it can only be built once the box is open. Its hit_id is row_id,
  // the id that close_list_row interacts with.
  if (ui.recording) {
    UiNode node = container_node("list_item", label, element, box.id, key);
    node.hit_id = row_id;
    node.selected = look.selected;
    node.disabled = look.disabled;
    ui.tree.push_node(std::move(node));
  }

  ui::Color content = look.disabled ? ui::color_fade(theme.text_muted, 0.5f) : theme.base_content;
  if (look.icon != Icon::None) {
    // The slot is reserved in the row's layout first and the icon centred in it: a slot from x 16
    // to 36 puts the centre at 26.
    ui::Rect r = ctx.allocate_rect({20, 20});
    draw_icon_at(ctx, look.icon, content, (r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2, 20);
  }
  UiTextStyle label_style = make_ui_text_style(role_metrics(Role::Body), false);
  label_style.bold = true;
  UiTextStyle sub_style = make_ui_text_style(role_metrics(Role::Caption), false);
  bool has_sub = !look.sub.empty();
  // The wider of the two texts sets the block's width, and the floor of 1 keeps it above zero when
  // the label is empty.
  float width = std::max({measure_ui_text(ctx, label_style, label),
                          has_sub ? measure_ui_text(ctx, sub_style, look.sub) : 0.0f, 1.0f});
  // The texts give up width where the row is narrower than they are, and end in an ellipsis.
  ui::Rect block = ctx.allocate_text_rect({width, has_sub ? 40.0f : 24.0f});
  draw_fitted_ui_text(ctx, label_style, {block.min.x, block.min.y + 4}, label, block.width(), content);
  if (has_sub) {
    draw_fitted_ui_text(ctx, sub_style, {block.min.x, block.min.y + 24}, look.sub, block.width(), theme.text_muted);
  }
  // The spacer comes after the texts and before anything trailing declares, which is what puts
  // those widgets at the row's end.
  ui.style.item(ctx, 0);
  return box;
}

// After the trailing widgets: the row closed, then its interaction over the rect it has this frame.
bool close_list_row(UiState& ui, const OpenBox& box, uint64_t row_id, bool disabled) {
  ui::UiContext& ctx = *ui.ui;
  ui.end_tree_node();
  close_box(ui, box);
  // last_rect has to be read straight after close_box, while the row is still the box closed last.
  ui::Rect rect = ui.style.last_rect();
  // A disabled row leaves before interact and both add_focus_stop calls, so it neither takes a
  // press nor becomes a focus stop, and reports no activation.
  if (disabled) return false;
  ui::Interaction in = ctx.interact(row_id, rect);
  // A press moves the focus before the key test below, so that test already sees this row as
  // focused in the same frame.
  if (in.pressed) ctx.set_focus(row_id);
  ctx.add_focus_stop(row_id);
  bool keys = ctx.focus == row_id && ctx.keys_reach() && (ctx.key_pressed(kKeyEnter, false) || ctx.key_pressed(kKeySpace, false));
  bool activated = in.clicked || ui.confirm_activates(row_id) || keys;
  ui.add_focus_stop(row_id, rect, false);
  return activated;
}

// Works in three steps: read every argument, open the row, then close it after trailing has run.
// All argument errors return before open_element, so a bad prop leaves nothing open. The Lua
// result is one boolean, true in the frame the row is activated.
ArgResult<int> list_item_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto label = arg_string(args, 1, "label");
  if (!label) return err(label.error());
  auto props = read_props(args, 2, kListItemFields);
  if (!props) return err(props.error());
  ListItemLook look;
  auto icon = prop_icon(*props, "icon");
  if (!icon) return err(icon.error());
  look.icon = *icon;
  auto sub = prop_string(*props, "sub");
  if (!sub) return err(sub.error());
  if (*sub) look.sub = std::move(**sub);
  auto selected = prop_bool(*props, "selected", false);
  if (!selected) return err(selected.error());
  look.selected = *selected;
  auto disabled = prop_bool(*props, "disabled", false);
  if (!disabled) return err(disabled.error());
  look.disabled = *disabled;
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());
  auto trailing = arg_opt_function(args, 3, "trailing");
  if (!trailing) return err(trailing.error());

  uint64_t site = ui_ids::call_site(L);
  UiState::Opened opened;
  OpenBox box;
  uint64_t row_id = 0;
  {
    // The borrow is confined to this block because trailing is game code that may call other
    // quarlo.ui functions, which borrow the same state. Holding it across call_body would make the
    // two overlap.
    UiBorrow ui = borrow_ui_state(h.ui);
    opened = ui->open_element(site, "list_item", *label, *key);
    row_id = ui->ui->make_id("row");
    box = open_list_row(*ui, *label, look, opened.id, row_id, *key);
    ui->push_scope(opened.id, false);
  }
  // The index 0 stands for no trailing function. A false result is only remembered here, since
  // returning now would leave the scope, the box and the element open.
  bool ok = call_body(L, trailing->value_or(0));
  UiBorrow ui = borrow_ui_state(h.ui);
  // Closing mirrors opening in reverse: scope, then row, then element.
  ui->pop_scope();
  bool activated = close_list_row(*ui, box, row_id, look.disabled);
  ui->close_element(opened.cell);
  // Trailing's error is on top of the Lua stack, so nothing may be pushed before this return, and
  // the activation is dropped.
  if (!ok) return kUiRaiseTop;
  lua_pushboolean(L, activated);
  return 1;
}

// --- tab, card_btn ---------------------------------------------------------------------------------------

struct CardTail {
  bool disabled = false;
  Icon icon = Icon::None;
  std::optional<std::string> key;
};

// The props a tab and a card button read last, in this order.
ArgResult<CardTail> read_disabled_icon_key(const Props& p) {
  // The order decides which error is reported when several props are wrong: a bad disabled is
  // named before a bad icon.
  auto disabled = prop_bool(p, "disabled", false);
  if (!disabled) return err(disabled.error());
  auto icon = prop_icon(p, "icon");
  if (!icon) return err(icon.error());
  auto key = prop_string(p, "key");
  if (!key) return err(key.error());
  return CardTail{*disabled, *icon, std::move(*key)};
}

// No game function runs inside a tab, so one borrow lasts from open_element to the return. The
// opened element is handed on to finish_button, which also produces the Lua result count.
ArgResult<int> tab_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto label = arg_string(args, 1, "label");
  if (!label) return err(label.error());
  auto props = read_props(args, 2, kTabFields);
  if (!props) return err(props.error());
  auto selected = prop_bool(*props, "selected", false);
  if (!selected) return err(selected.error());
  auto tail = read_disabled_icon_key(*props);
  if (!tail) return err(tail.error());

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "tab", *label, tail->key);
  ui::TabOptions options;
  options.height = kTabHeight;
  options.icon = tail->icon;
  options.selected = *selected;
  options.disabled = tail->disabled;
  // The same label and key go to open_element and to the toolkit id, so both identities change
  // together when either does.
  options.id = toolkit_id_text(*label, tail->key);
  ui::TabResult tab = ui::tab_widget(ui->style, *ui->ui, *label, options);
  return finish_button(*ui, L, "tab", *label, opened, {tab.activated, tail->disabled, *selected}, tail->key);
}

ArgResult<int> card_btn_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto title = arg_string(args, 1, "title");
  if (!title) return err(title.error());
  auto props = read_props(args, 2, kCardBtnFields);
  if (!props) return err(props.error());
  auto sub = prop_string(*props, "sub");
  if (!sub) return err(sub.error());
  // Width is given in grid units, and a missing one becomes 0 in the options.
  auto width = prop_grid_units(*props, "width");
  if (!width) return err(width.error());
  auto tail = read_disabled_icon_key(*props);
  if (!tail) return err(tail.error());

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "card_btn", *title, tail->key);
  ui::CardBtnOptions options;
  if (*sub) options.sub = **sub;
  options.width = width->value_or(0);
  options.icon = tail->icon;
  options.disabled = tail->disabled;
  options.id = toolkit_id_text(*title, tail->key);
  bool clicked = ui::card_btn_widget(ui->style, *ui->ui, *title, options);
  // The last flag is the selected state, which a card button has no prop for, so it is constantly
  // false.
  return finish_button(*ui, L, "card_btn", *title, opened, {clicked, tail->disabled, false}, tail->key);
}

constexpr UiFunction kRows[] = {
    {"list_item", "quarlo.ui.list_item", false, list_item_body, {}},
    {"tab", "quarlo.ui.tab", false, tab_body, {}},
    {"card_btn", "quarlo.ui.card_btn", false, card_btn_body, {}},
};

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run and
// callers need not copy the entries.
std::span<const UiFunction> row_functions() { return kRows; }

}  // namespace quarlo::script
