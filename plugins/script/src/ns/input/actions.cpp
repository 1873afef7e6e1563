// actions.cpp: quarlo.input.down, pressed, released and axis, answered from the InputState or, while
// the UI navigates, through the navigation filter; and the UI's own unfiltered queries.
#include <lua.hpp>

#include <algorithm>

#include "ns/input/input.h"

namespace quarlo::script {
namespace {

enum Mode { Down = 0, Pressed = 1, Released = 2 };

// What the UI's last frame takes for itself: its navigation's inputs while a menu is on screen, the
// keys a focused text box takes (typing "n" into a name is no press of a game's "n"), the inputs that
// activate a focused button (Space presses the button, not also the game's jump), and every input
// while a modal is open. Game.update runs before Game.ui, so the last frame's focus is the one this
// frame's keys reach.
Withheld withheld(const InputSide& in) {
  return {in.ui.navigation_active, in.ui.typing, in.ui.confirm_taken, in.ui.modal_open};
}

bool query_action(const ScriptState& s, Mode mode, std::string_view name) {
  const InputSide& in = s.input;
  std::optional<input::ActionId> id = in.names ? in.names->find(name) : std::nullopt;
  if (!id || (mode != Down && in.edges_spent)) return false;
  bool r = mode == Down ? in.state.is_down(*id) : mode == Pressed ? in.state.pressed(*id) : in.state.released(*id);
  const Withheld w = withheld(in);
  if (!r || !w.any()) return r;
  return mode == Released ? in.nav.has_free_input(*id, w) : in.nav.active(in.state, *id, w);
}

double action_axis_value(const ScriptState& s, std::string_view name) {
  const InputSide& in = s.input;
  std::optional<input::ActionId> id = in.names ? in.names->find(name) : std::nullopt;
  if (!id) return 0;
  const Withheld w = withheld(in);
  return w.any() ? in.nav.axis(in.state, *id, w) : in.state.axis(*id);
}

template <Mode M>
ArgResult<int> query(lua_State* L) {
  static constexpr const char* kNames[] = {"quarlo.input.down", "quarlo.input.pressed", "quarlo.input.released"};
  CallArgs args(L, kNames[M]);
  auto name = arg_string(args, 1, "action");
  if (!name) return err(name.error());
  lua_pushboolean(L, query_action(script_state(L), M, *name));
  return 1;
}

ArgResult<int> axis(lua_State* L) {
  CallArgs args(L, "quarlo.input.axis");
  auto negative = arg_string(args, 1, "negative");
  if (!negative) return err(negative.error());
  auto positive = arg_string(args, 2, "positive");
  if (!positive) return err(positive.error());
  const ScriptState& s = script_state(L);
  lua_pushnumber(L, std::clamp(action_axis_value(s, *positive) - action_axis_value(s, *negative), -1.0, 1.0));
  return 1;
}

// The UI's queries: a name (anything else reads as unknown), no argument checks, no filter.
template <Mode M>
int ui_query(lua_State* L) {
  const InputSide& in = script_state(L).input;
  size_t len = 0;
  const char* s = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &len) : nullptr;
  std::optional<input::ActionId> id = s && in.names ? in.names->find(std::string_view(s, len)) : std::nullopt;
  lua_pushboolean(L, id && (M == Pressed ? in.state.pressed(*id) : in.state.is_down(*id)));
  return 1;
}

constexpr ApiFunction kQueries[] = {
    {"down", lua_entry<query<Down>>},
    {"pressed", lua_entry<query<Pressed>>},
    {"released", lua_entry<query<Released>>},
};
constexpr ApiFunction kAxis[] = {{"axis", lua_entry<axis>}};

}  // namespace

std::span<const ApiFunction> input_query_functions() { return kQueries; }
std::span<const ApiFunction> input_axis_functions() { return kAxis; }

void make_ui_action_queries(lua_State* L, InputSide& in) {
  lua_pushcfunction(L, ui_query<Pressed>);
  in.ui_pressed_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushcfunction(L, ui_query<Down>);
  in.ui_down_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace quarlo::script
