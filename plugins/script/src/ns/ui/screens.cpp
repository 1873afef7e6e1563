// screens.cpp: the screen stack, transitions and explicit identities.
//
// A nav list is the game's own table of route names, its last entry the top screen. `screens` draws the
// top's route function and, while the top has just changed, the previous screen too: inert (it sees no
// pointer, keys, focus, confirm or back) and fading out under the incoming one, which rises into place.
// The route names each nav table was drawn with are kept in a weak-keyed table of the Lua state's
// registry, keyed by the nav table itself, so `push` can refuse a misspelt name and a collected table's
// routes never pass to a new table.
//
// `each` and `id` open one element per row or key whose identity is the key within the call site, so
// focus, scroll and animations follow a row when the list is reordered.
#include "ns/ui/screens.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ns/ui/ids.h"
#include "ns/ui/layout.h"
#include "ns/ui/props.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "quarlo/ui_style/motion.h"

namespace quarlo::script {
namespace {

constexpr const char* kRoutesKey = "quarlo.ui.screen_routes";  // registry: nav table -> sorted route names
constexpr const char* kTransitionFields[] = {"token", "from"};
// ORDER: the theme's motion durations.
constexpr const char* kTokenChoices[] = {"press", "hover", "panel", "screen"};
constexpr const char* kFromChoices[] = {"below", "none"};
constexpr size_t kPanelToken = 2;

struct Nav {
  int table = 0;
  lua_Integer count = 0;
  std::string_view top;  // the last entry; valid while the table holds it
};

ArgResult<Nav> read_nav(const CallArgs& args, int n) {
  auto table = arg_table(args, n, "nav");
  if (!table) return err(table.error());
  lua_State* L = args.lua();
  Nav nav;
  nav.table = *table;
  for (lua_Integer i = 1;; ++i) {
    int type = lua_rawgeti(L, nav.table, i);
    if (type == LUA_TNIL) {
      lua_pop(L, 1);
      return nav;
    }
    if (type != LUA_TSTRING) {
      std::string detail = fmt::format("entry {} expected a route name (string), got {}", i, lua_type_name(L, -1));
      lua_pop(L, 1);
      return err(arg_error(args, n, "nav", detail));
    }
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    nav.top = std::string_view(s, len);  // the table keeps the string alive
    nav.count = i;
    lua_pop(L, 1);
  }
}

// The keys of `routes` that are strings with functions as values, in ascending byte order, into `out`
// (kept between frames, so a steady frame does not allocate).
void route_names(lua_State* L, int routes, std::vector<std::string_view>& out) {
  out.clear();
  lua_pushnil(L);
  while (lua_next(L, routes) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TFUNCTION) {
      size_t len = 0;
      const char* s = lua_tolstring(L, -2, &len);
      out.emplace_back(s, len);
    }
    lua_pop(L, 1);
  }
  std::sort(out.begin(), out.end());
}

// Replaces what the registry keeps for the nav table, reusing its list.
void store_routes(lua_State* L, int nav, const std::vector<std::string_view>& names) {
  lua_getfield(L, LUA_REGISTRYINDEX, kRoutesKey);
  if (!lua_istable(L, -1)) {  // a state this group never registered in: nothing to keep
    lua_pop(L, 1);
    return;
  }
  int registry = lua_gettop(L);
  lua_pushvalue(L, nav);
  if (lua_rawget(L, registry) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_createtable(L, static_cast<int>(names.size()), 0);
    lua_pushvalue(L, nav);
    lua_pushvalue(L, -2);
    lua_rawset(L, registry);
  }
  int list = lua_gettop(L);
  lua_Integer i = 0;
  for (std::string_view name : names) {
    lua_pushlstring(L, name.data(), name.size());
    lua_rawseti(L, list, ++i);
  }
  lua_Integer old = static_cast<lua_Integer>(lua_rawlen(L, list));
  for (lua_Integer j = old; j > i; --j) {
    lua_pushnil(L);
    lua_rawseti(L, list, j);
  }
  lua_pop(L, 2);
}

// Pushes the route names kept for the nav table and returns true, or pushes nothing and returns false.
bool push_known_routes(lua_State* L, int nav) {
  lua_getfield(L, LUA_REGISTRYINDEX, kRoutesKey);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushvalue(L, nav);
  bool known = lua_rawget(L, -2) == LUA_TTABLE;
  lua_remove(L, -2);
  if (!known) lua_pop(L, 1);
  return known;
}

bool is_route(lua_State* L, int routes, std::string_view name) {
  lua_pushlstring(L, name.data(), name.size());
  bool route = lua_rawget(L, routes) == LUA_TFUNCTION;
  lua_pop(L, 1);
  return route;
}

// One element named by `text` (its label and key) with its own scope around `call`, which runs game
// code with the UI state released and returns false when it raised (its error then on top).
template <class Call>
bool run_scoped_body(const UiHandles& h, uint64_t site, std::string_view kind, std::string_view text, Call&& call) {
  UiState::Opened opened;
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    opened = ui->open_element(site, kind, text, text);
    if (ui->recording) {
      UiNode node = UiNode::make(kind, text, opened.id, 0, {});
      node.key = std::string(text);
      ui->tree.push_node(std::move(node));
    }
    ui->push_scope(opened.id, false);
  }
  bool ok = call();
  UiBorrow ui = borrow_ui_state(h.ui);
  ui->pop_scope();
  ui->end_tree_node();
  ui->close_element(opened.cell);
  return ok;
}

// Calls the route function routes[name] with no arguments.
bool call_route(lua_State* L, int routes, std::string_view name) {
  lua_pushlstring(L, name.data(), name.size());
  lua_rawget(L, routes);
  return lua_pcall(L, 0, 0, 0) == LUA_OK;
}

// --- screens ---------------------------------------------------------------------------------------------

ArgResult<int> screens_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  static std::vector<std::string_view> names;  // main thread only; its storage is kept between frames
  auto nav = read_nav(args, 1);
  if (!nav) return err(nav.error());
  auto routes = arg_table(args, 2, "routes");
  if (!routes) return err(routes.error());
  route_names(L, *routes, names);
  if (nav->count == 0) return err(arg_error(args, 1, "nav", "is empty (push a first screen)"));
  store_routes(L, nav->table, names);

  uint64_t site = ui_ids::call_site(L);
  UiState::Opened opened;
  std::string_view top = nav->top;
  std::string_view outgoing;  // a route name held by the routes table
  float eased = 0, rise = 0;
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    opened = ui->open_element(site, "screens", "", std::nullopt);
    ScreenState& screen = ui->screen_states[opened.id];
    if (ui->back_pops_screen() && nav->count > 1 && top == screen.shown) {
      lua_pushnil(L);
      lua_rawseti(L, nav->table, nav->count);
      lua_rawgeti(L, nav->table, nav->count - 1);
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      top = std::string_view(s, len);
      lua_pop(L, 1);  // still held by the nav table
    }
    if (!is_route(L, *routes, top)) {
      ui->close_element(opened.cell);
      return err(arg_error(args, 1, "nav",
                           fmt::format("top screen \"{}\" has no route (routes: {})", top, fmt::join(names, ", "))));
    }
    if (top != screen.shown) {
      screen.outgoing = screen.shown;
      ui->restart_animation(opened.id, 0);
    }
    ui::Theme theme = ui->theme();
    float progress = ui->animate(opened.id, true, theme.motion.screen);
    if (progress >= 1) screen.outgoing.clear();
    screen.shown.assign(top);
    if (!screen.outgoing.empty()) {
      auto it = std::find(names.begin(), names.end(), std::string_view(screen.outgoing));
      if (it != names.end()) outgoing = *it;
    }
    if (ui->recording) ui->tree.push_node(UiNode::make("screens", top, opened.id, 0, {}));
    ui->push_scope(opened.id, false);
    eased = ui::ease_out_cubic(progress);
    rise = theme.rise;
  }
  bool ok = true;
  if (!outgoing.empty()) {
    DrawMark mark;
    {
      UiBorrow ui = borrow_ui_state(h.ui);
      ui->begin_inert();
      mark = ui->draw_mark();
    }
    ok = run_scoped_body(h, site, "screen", outgoing, [&] { return call_route(L, *routes, outgoing); });
    UiBorrow ui = borrow_ui_state(h.ui);
    ui->fade_since(mark, 1 - eased, 0);
    ui->end_inert();
  }
  if (ok) {
    DrawMark mark = borrow_ui_state(h.ui)->draw_mark();
    ok = run_scoped_body(h, site, "screen", top, [&] { return call_route(L, *routes, top); });
    borrow_ui_state(h.ui)->fade_since(mark, eased, rise * (1 - eased));
  }
  UiBorrow ui = borrow_ui_state(h.ui);
  ui->pop_scope();
  ui->end_tree_node();
  ui->close_element(opened.cell);
  return ok ? 0 : kUiRaiseTop;
}

// --- push, pop -------------------------------------------------------------------------------------------

ArgResult<int> push_body(const UiBodyData&, lua_State* L, const UiHandles&, const CallArgs& args) {
  auto nav = read_nav(args, 1);
  if (!nav) return err(nav.error());
  auto name = arg_string(args, 2, "name");
  if (!name) return err(name.error());
  if (push_known_routes(L, nav->table)) {
    int list = lua_gettop(L);
    bool found = false;
    for (lua_Integer i = 1; !found; ++i) {
      bool entry = lua_rawgeti(L, list, i) == LUA_TSTRING;
      if (entry) {
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        found = std::string_view(s, len) == *name;
      }
      lua_pop(L, 1);
      if (!entry) break;
    }
    if (!found) {
      std::vector<std::string> known;  // only for the message
      for (lua_Integer i = 1; lua_rawgeti(L, list, i) == LUA_TSTRING; ++i) {
        known.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
      }
      lua_pop(L, 2);
      return err(arg_error(args, 2, "name",
                           fmt::format("unknown route \"{}\" (routes: {})", *name, fmt::join(known, ", "))));
    }
    lua_pop(L, 1);
  }
  lua_pushlstring(L, name->data(), name->size());
  lua_rawseti(L, nav->table, nav->count + 1);
  return 0;
}

ArgResult<int> pop_body(const UiBodyData&, lua_State* L, const UiHandles&, const CallArgs& args) {
  auto nav = read_nav(args, 1);
  if (!nav) return err(nav.error());
  bool removed = nav->count > 1;
  if (removed) {
    lua_pushnil(L);
    lua_rawseti(L, nav->table, nav->count);
  }
  lua_pushboolean(L, removed);
  return 1;
}

// --- transition ------------------------------------------------------------------------------------------

ArgResult<int> transition_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto id = arg_string(args, 1, "id");
  if (!id) return err(id.error());
  if (args.type(2) != LUA_TBOOLEAN) {
    return err(arg_error(args, 2, "visible", fmt::format("expected boolean, got {}", lua_type_name(L, arg_value(args, 2)))));
  }
  bool visible = lua_toboolean(L, args.index(2));
  size_t token = kPanelToken;
  bool rises = true;
  int body = 0;
  if (args.type(3) == LUA_TFUNCTION) {
    body = args.index(3);
  } else {
    auto props = read_props(args, 3, kTransitionFields);
    if (!props) return err(props.error());
    auto t = prop_choice(*props, "token", kTokenChoices);
    if (!t) return err(t.error());
    token = t->value_or(kPanelToken);
    auto from = prop_choice(*props, "from", kFromChoices);
    if (!from) return err(from.error());
    rises = from->value_or(0) == 0;
    auto b = arg_opt_function(args, 4, "body");
    if (!b) return err(b.error());
    body = b->value_or(0);
  }

  uint64_t site = ui_ids::call_site(L);
  UiState::Opened opened;
  float eased = 0, offset = 0;
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    opened = ui->open_element(site, "transition", *id, *id);
    ui::Theme theme = ui->theme();
    const float durations[] = {theme.motion.press, theme.motion.hover, theme.motion.panel, theme.motion.screen};
    eased = ui::ease_out_cubic(ui->animate(opened.id, visible, durations[token]));
    offset = rises ? theme.rise * (1 - eased) : 0;
    if (ui->recording) {
      UiNode node = UiNode::make("transition", *id, opened.id, 0, {});
      node.value = static_cast<double>(eased);
      ui->tree.push_node(std::move(node));
    }
    ui->push_scope(opened.id, false);
  }
  bool ok = true;
  if (eased > 0 && body != 0) {
    DrawMark mark = borrow_ui_state(h.ui)->draw_mark();
    ok = call_body(L, body);
    borrow_ui_state(h.ui)->fade_since(mark, eased, offset);
  }
  UiBorrow ui = borrow_ui_state(h.ui);
  ui->pop_scope();
  ui->end_tree_node();
  ui->close_element(opened.cell);
  if (!ok) return kUiRaiseTop;
  lua_pushnumber(L, eased);
  return 1;
}

// --- each, id --------------------------------------------------------------------------------------------

ArgResult<int> each_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto items = arg_table(args, 1, "items");
  if (!items) return err(items.error());
  auto field = arg_string(args, 2, "key");
  if (!field) return err(field.error());
  if (args.type(3) != LUA_TFUNCTION) {
    return err(arg_error(args, 3, "fn", fmt::format("expected function, got {}", lua_type_name(L, arg_value(args, 3)))));
  }
  int fn = args.index(3);
  uint64_t site = ui_ids::call_site(L);
  for (lua_Integer i = 1;; ++i) {
    int type = lua_rawgeti(L, *items, i);
    if (type == LUA_TNIL) {
      lua_pop(L, 1);
      return 0;
    }
    int item = lua_gettop(L);
    if (type != LUA_TTABLE) {
      std::string detail = fmt::format("item {} expected table, got {}", i, lua_type_name(L, item));
      lua_pop(L, 1);
      return err(arg_error(args, 1, "items", detail));
    }
    lua_pushlstring(L, field->data(), field->size());
    int key_type = lua_rawget(L, item);
    std::string key;
    if (key_type == LUA_TNUMBER && lua_isinteger(L, -1)) {
      key = fmt::format("{}", lua_tointeger(L, -1));
    } else if (key_type == LUA_TNUMBER) {
      key = float_text(lua_tonumber(L, -1));
    } else if (key_type == LUA_TSTRING) {
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      key.assign(s, len);
    } else {
      std::string detail =
          fmt::format("item {} field {} expected a string or number key, got {}", i, *field, lua_type_name(L, -1));
      lua_pop(L, 2);
      return err(arg_error(args, 2, "key", detail));
    }
    lua_pop(L, 1);
    bool ok = run_scoped_body(h, site, "each", key, [&] {
      lua_pushvalue(L, fn);
      lua_pushvalue(L, item);
      lua_pushinteger(L, i);
      return lua_pcall(L, 2, 0, 0) == LUA_OK;
    });
    if (!ok) return kUiRaiseTop;  // the error sits above the item, which goes with the call
    lua_pop(L, 1);
  }
}

ArgResult<int> id_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto key = arg_string(args, 1, "key");
  if (!key) return err(key.error());
  auto body = arg_opt_function(args, 2, "body");
  if (!body) return err(body.error());
  int index = body->value_or(0);
  bool ok = run_scoped_body(h, ui_ids::call_site(L), "id", *key, [&] { return call_body(L, index); });
  return ok ? 0 : kUiRaiseTop;
}

// ORDER: the group's registration order.
constexpr UiFunction kScreens[] = {
    {"screens", "quarlo.ui.screens", false, screens_body, {}},
    {"push", "quarlo.ui.push", true, push_body, {}},
    {"pop", "quarlo.ui.pop", true, pop_body, {}},
    {"transition", "quarlo.ui.transition", false, transition_body, {}},
    {"each", "quarlo.ui.each", false, each_body, {}},
    {"id", "quarlo.ui.id", false, id_body, {}},
};

}  // namespace

void register_ui_screens(lua_State* L, int table_index) {
  table_index = lua_absindex(L, table_index);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_REGISTRYINDEX, kRoutesKey);
  for (const UiFunction& f : kScreens) register_ui_function(L, table_index, f);
}

}  // namespace quarlo::script
