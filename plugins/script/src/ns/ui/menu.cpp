// menu.cpp: menus and menu items. A menu is a column (8 px apart unless told) whose UI scope is a
// menu, so every focus stop inside it joins its navigation group: arrows move and wrap within it, and
// it focuses its first (or primary) item when it is drawn with nothing focused. A menu item is the
// toolkit's 52 px row; it takes the focus before it is drawn, so the autofocused row shows focused in
// the same frame.
#include "ns/ui/menu.h"

#include <lua.hpp>

#include "ns/ui/icons.h"
#include "ns/ui/ids.h"
#include "ns/ui/layout.h"
#include "ns/ui/props.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "ns/ui/widgets.h"
#include "quarlo/ui_components/widgets/menu_item.h"

namespace quarlo::script {
namespace {

constexpr const char* kMenuItemFields[] = {"icon", "primary", "note", "disabled", "key"};
constexpr float kMenuGap = 8;  // px: 1 unit

ArgResult<int> menu_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto id = arg_string(args, 1, "id");
  if (!id) return err(id.error());
  // (props, body) from argument 2 on; a function there is the body alone.
  BoxArgs box{Props{&args, 2, 0}, 0};
  if (args.type(2) == LUA_TFUNCTION) {
    box.body = args.index(2);
  } else {
    auto props = read_props(args, 2, kLayoutFields);
    if (!props) return err(props.error());
    auto body = arg_opt_function(args, 3, "body");
    if (!body) return err(body.error());
    box = BoxArgs{*props, body->value_or(0)};
  }
  auto layout = read_layout_props(box.props);
  if (!layout) return err(layout.error());
  if (!layout->gap) layout->gap = kMenuGap;
  if (!layout->key) layout->key = *id;
  ui::StyleProps style;
  style.fill_across = true;  // a column of rows that fill it: as wide as its widest sibling too
  return run_layout_box(L, h, "menu", *id, *layout, false, {}, style, true, box.body);
}

ArgResult<int> menu_item_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto label = arg_string(args, 1, "label");
  if (!label) return err(label.error());
  auto props = read_props(args, 2, kMenuItemFields);
  if (!props) return err(props.error());
  auto icon = prop_icon(*props, "icon");
  if (!icon) return err(icon.error());
  auto primary = prop_bool(*props, "primary", false);
  if (!primary) return err(primary.error());
  auto note = prop_string(*props, "note");
  if (!note) return err(note.error());
  auto disabled = prop_bool(*props, "disabled", false);
  if (!disabled) return err(disabled.error());
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "menu_item", *label, *key);
  std::string_view id_text = toolkit_id_text(*label, *key);
  if (!*disabled) ui->autofocus(ui->ui->make_id(id_text), *primary);
  ui::MenuItemOptions options;
  options.id = id_text;
  if (*note) options.note = **note;
  options.icon = *icon;
  options.disabled = *disabled;
  bool clicked = ui::menu_item_widget(ui->style, *ui->ui, *label, options);
  ElementHit hit = element_id(*ui, id_text, !*disabled, false);
  if (*primary && !*disabled) ui->set_menu_entry(hit.id);
  bool activated = !*disabled && (clicked || ui->confirm_activates(hit.id));
  if (ui->recording) {
    UiNode node = UiNode::make("menu_item", *label, opened.id, hit.id, hit.rect);
    node.key = *key;
    node.disabled = *disabled;
    node.selected = *primary;
    ui->tree.append_node(std::move(node));
  }
  ui->close_element(opened.cell);
  lua_pushboolean(L, activated);
  return 1;
}

// ORDER: the group's registration order.
constexpr UiFunction kMenuItems[] = {
    {"menu", "quarlo.ui.menu", false, menu_body, {}},
    {"menu_item", "quarlo.ui.menu_item", false, menu_item_body, {}},
};

}  // namespace

void register_ui_menu_items(lua_State* L, int table_index) {
  for (const UiFunction& f : kMenuItems) register_ui_function(L, table_index, f);
}

}  // namespace quarlo::script
