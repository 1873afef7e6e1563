// key_hints.cpp: quarlo.ui.key and quarlo.ui.hints, keycaps for the device the player used last. The
// caps come from the prompts, given what each action is bound to at this moment; on touch there are
// none. At top level the hints sit in the screen's bottom-right corner; inside a layout, in place.
#include <fmt/format.h>
#include <lua.hpp>

#include <string>
#include <utility>
#include <vector>

#include "ns/input/input.h"
#include "ns/ui/ids.h"
#include "ns/ui/prompts.h"
#include "ns/ui/region_box.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "ns/ui/widgets.h"
#include "quarlo/ui_components/widgets/keycap.h"

namespace quarlo::script {
namespace {

// Draws button prompts: the bare caps of one action in key_body, or a row of captioned ones in
// hints_body. Both check their arguments and return the error before the UI state is borrowed,
// then turn each action into a Prompt and draw its labels between open_element and close_element.
// Device and bindings are looked up again on each call and nothing is kept here between calls.
// Neither function returns a value to the script.
constexpr float kHintsMargin = 24;  // px from the screen edges at top level
constexpr float kHintsGap = 24;     // px between hints

Device last_device(const UiHandles& h) { return h.script->input.device.device; }

// An action for which action_key_label gives no list still goes to action_prompt, with an empty
// one, so what such an action shows is decided there and not here.
Prompt prompt_for(const UiHandles& h, std::string_view action, Device device) {
  std::optional<std::vector<input::InputId>> bindings = action_key_label(*h.script, action);
  if (!bindings) return action_prompt(action, device, {});
  return action_prompt(action, device, *bindings);
}

ArgResult<int> key_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto action = arg_string(args, 1, "action");
  if (!action) return err(action.error());
  Device device = last_device(h);
  Prompt prompt = prompt_for(h, *action, device);

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "key", *action, std::nullopt);
  std::array<ui::KeyLabel, 2> caps = prompt.labels();
  ui::Rect last;
  // The count must stay within the two labels that caps holds. With a count of 0 the loop is
  // skipped and last stays a default Rect, yet the element is still opened, recorded and closed.
  for (size_t i = 0; i < prompt.count; ++i) last = ui::keycap_widget(ui->style, *ui->ui, caps[i]);
  if (ui->recording) ui->tree.append_node(UiNode::make("key", *action, opened.id, 0, last));
  ui->close_element(opened.cell);
  return 0;
}

struct HintItem {
  std::string action, label;
};

// The items up to the first nil, raw; the first malformed one is the error.
ArgResult<std::vector<HintItem>> read_hint_items(const CallArgs& args, int table) {
  lua_State* L = args.lua();
  std::vector<HintItem> items;
  for (lua_Integer n = 1;; ++n) {
    int t = lua_rawgeti(L, table, n);
    if (t == LUA_TNIL) {
      lua_pop(L, 1);
      return items;
    }
    if (t != LUA_TTABLE) {
      lua_pop(L, 1);
      return err(arg_error(args, 1, "items", fmt::format("item {} expected {{action, label}}", n)));
    }
    HintItem item;
    for (auto [index, slot, name] : {std::tuple{1, &item.action, "action"}, std::tuple{2, &item.label, "label"}}) {
      // The type is tested first because lua_tolstring would accept a number too and convert it in
      // place; {"jump", 5} is therefore an error for field 2.
      if (lua_rawgeti(L, -1, index) != LUA_TSTRING) {
        // Two values are on the stack here: the field and the item table below it.
        lua_pop(L, 2);
        return err(arg_error(args, 1, "items", fmt::format("item {} [{}] ({}) expected string", n, index, name)));
      }
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      // Copied by length before the pop, so embedded zeros survive and the string no longer
      // depends on the Lua value.
      slot->assign(s, len);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    items.push_back(std::move(item));
  }
}

ArgResult<int> hints_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto table = arg_table(args, 1, "items");
  if (!table) return err(table.error());
  auto items = read_hint_items(args, *table);
  if (!items) return err(items.error());
  Device device = last_device(h);
  // Returning before the element and the boxes are opened leaves nothing to close. The items have
  // been read by then, so a malformed one is an error on touch as well.
  if (device == Device::Touch) return 0;
  std::vector<Prompt> prompts;
  prompts.reserve(items->size());
  for (const HintItem& item : *items) prompts.push_back(prompt_for(h, item.action, device));

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  ui::UiContext& ctx = *ui->ui;
  UiState::Opened opened = ui->open_element(site, "hints", "", std::nullopt);
  std::optional<RegionBox> region;
  // The region is opened only outside a flex frame. It encloses the row, so it opens before it and
  // closes after it.
  if (!ui->style.in_frame(ctx)) region = open_region_box(*ui, kRegionBottomRight, kHintsMargin);
  LayoutProps layout = default_layout_props();
  layout.gap = kHintsGap;
  layout.align = 1;  // center
  OpenBox row = open_box(*ui, layout, true, {}, {});
  if (ui->recording) ui->tree.push_node(container_node("hints", "", opened.id, row.id, std::nullopt));
  for (size_t i = 0; i < items->size(); ++i) {
    std::array<ui::KeyLabel, 2> caps = prompts[i].labels();
    // Prompts and items run in parallel, one prompt per item. The span only views caps, so it must
    // not be used beyond this pass of the loop.
    std::span<const ui::KeyLabel> shown(caps.data(), prompts[i].count);
    ui::Rect rect = ui::key_hint_widget(ui->style, ctx, shown, (*items)[i].label);
    if (ui->recording) {
      UiNode node = UiNode::make("hint", (*items)[i].label, opened.id, 0, rect);
      node.value = prompt_caption(shown);
      ui->tree.append_node(std::move(node));
    }
  }
  ui->end_tree_node();
  close_box(*ui, row);
  if (region) close_region_box(*ui, *region);
  ui->close_element(opened.cell);
  return 0;
}

constexpr UiFunction kKeyHints[] = {
    {"key", "quarlo.ui.key", false, key_body, {}},
    {"hints", "quarlo.ui.hints", false, hints_body, {}},
};

}  // namespace

std::span<const UiFunction> key_hint_functions() { return kKeyHints; }

}  // namespace quarlo::script
