// mod.cpp: the quarlo.ui table and its call frame.
//
// Every quarlo.ui function is one C closure over two upvalues: a light pointer to its static
// `UiFunction` record and the Lua state's one userdata holding the shared `UiHandles`. The call frame
// refuses a call outside Game.ui (bar the functions marked `anywhere`), asks for the icon atlas on the
// first accepted call of the UI state, then runs the body with no borrow held.
//
// The groups register in a fixed order (layout, text, image, widgets, inputs, changed, containers,
// overlays, menu, screens, request_frame_in, theme); a group not built yet is absent, never a stub.
#include <lua.hpp>

#include <new>

#include "ns/ui/ui.h"
#include "errors.h"
#include "ns/ui/containers.h"
#include "ns/ui/layout.h"
#include "ns/ui/menu.h"
#include "ns/ui/overlays.h"
#include "ns/ui/screens.h"
#include "ns/ui/text.h"
#include "ns/ui/theme.h"
#include "ns/ui/ui_state.h"
#include "ns/ui/widgets.h"

namespace quarlo::script {
namespace {

constexpr const char* kHandlesKey = "quarlo.ui.handles";  // registry: the Lua state's UiHandles userdata
constexpr const char* kRefusal = "called outside Game.ui (quarlo.ui draws only from Game.ui)";

using SharedHandles = std::shared_ptr<UiHandles>;

int handles_gc(lua_State* L) {
  if (auto* h = static_cast<SharedHandles*>(lua_touserdata(L, 1))) h->reset();
  return 0;
}

ArgResult<int> enter(const UiFunction& f, lua_State* L, const UiHandles& h, const CallArgs& args) {
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    if (!f.anywhere && !ui->in_frame) return err(call_error(args, kRefusal));
    if (!ui->first_use) {
      ui->first_use = true;
      if (std::optional<BusEvent> upload = request_icon_atlas(ui->icon_atlas)) ui->icon_upload = std::move(upload);
    }
  }
  return f.body(f.data, L, h, args);
}

// Lua's own errors are not std::exceptions and pass through; see lua_entry in binding.h.
int call_ui_function(lua_State* L) {
  const auto* f = static_cast<const UiFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
  SharedHandles handles = *static_cast<SharedHandles*>(lua_touserdata(L, lua_upvalueindex(2)));
  std::optional<ScriptError> failure;
  try {
    CallArgs args(L, f->full_name);
    ArgResult<int> r = enter(*f, L, *handles, args);
    if (r && *r == kUiRaiseTop) lua_error(L);
    if (r) return *r;
    failure = std::move(r).error();
  } catch (const std::exception& e) {
    failure = exception_error(L, e);
  }
  raise_script_error(L, *failure);
}

// --- bodies of this module's groups ----------------------------------------------------------------------

ArgResult<int> changed_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs&) {
  bool changed = borrow_ui_state(h.ui)->changed;
  lua_pushboolean(L, changed);
  return 1;
}

ArgResult<int> request_frame_in_body(const UiBodyData&, lua_State*, const UiHandles& h, const CallArgs& args) {
  auto seconds = arg_number(args, 1, "seconds");
  if (!seconds) return err(seconds.error());
  if (std::optional<std::string> problem = ui_stats::frame_delay_problem(*seconds)) {
    return err(arg_error(args, 1, "seconds", *problem));
  }
  UiBorrow ui = borrow_ui_state(h.ui);
  ui->frame_request = ui_stats::soonest_request(ui->frame_request, *seconds);
  return 0;
}

constexpr UiFunction kChanged{"changed", "quarlo.ui.changed", false, changed_body, {}};
constexpr UiFunction kRequestFrameIn{"request_frame_in", "quarlo.ui.request_frame_in", true, request_frame_in_body, {}};

void register_ui_changed(lua_State* L, int table) { register_ui_function(L, table, kChanged); }
void register_ui_request_frame_in(lua_State* L, int table) { register_ui_function(L, table, kRequestFrameIn); }

}  // namespace

void register_ui_function(lua_State* L, int table_index, const UiFunction& function) {
  table_index = lua_absindex(L, table_index);
  lua_pushlightuserdata(L, const_cast<UiFunction*>(&function));
  lua_getfield(L, LUA_REGISTRYINDEX, kHandlesKey);
  lua_pushcclosure(L, call_ui_function, 2);
  lua_setfield(L, table_index, function.name);
}

void register_ui_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state) {
  quarlo_index = lua_absindex(L, quarlo_index);
  UiHandle ui = state->ui.handle;
  {
    UiBorrow s = borrow_ui_state(ui);
    if (state->test) s->recording = true;  // a play file may have switched it on already
    s->fonts = state->draw.fonts;
    s->install_text_measure();
    if (s->ui->frame > 0) s->ids.mark_reloaded();  // a new Lua state around a state that has run frames
  }
  void* block = lua_newuserdatauv(L, sizeof(SharedHandles), 0);
  new (block) SharedHandles(std::make_shared<UiHandles>(UiHandles{ui, state}));
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, handles_gc);
  lua_setfield(L, -2, "__gc");
  protect_metatable(L, -1);
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_REGISTRYINDEX, kHandlesKey);

  lua_createtable(L, 0, 45);
  int table = lua_gettop(L);
  // ORDER: the groups of the namespace; the ones not listed are not built yet.
  register_ui_layout(L, table);
  register_ui_text(L, table);
  register_ui_widgets(L, table);
  register_ui_changed(L, table);
  register_ui_containers(L, table);
  register_ui_overlays(L, table);
  register_ui_menu_items(L, table);
  register_ui_screens(L, table);
  register_ui_request_frame_in(L, table);
  register_ui_theme(L, table);
  lua_setfield(L, quarlo_index, field);
}

}  // namespace quarlo::script
