// mouse.cpp: mouse capture for mouse look, the frame's mouse delta and wheel, and the wheel intake.
#include <lua.hpp>

#include <fmt/format.h>

#include "frame.h"
#include "engine_queue.h"
#include "ns/input/input.h"
#include "quarlo/payloads/app_messages.h"

namespace quarlo::script {
namespace {

ArgResult<int> capture_mouse(lua_State* L) {
  CallArgs args(L, "quarlo.input.capture_mouse");
  if (args.type(1) != LUA_TBOOLEAN) return err(arg_type_error(args, 1, "on", "boolean"));
  bool on = lua_toboolean(L, args.index(1));
  auto opts = arg_opt_table(args, 2, "opts");
  if (!opts) return err(opts.error());
  bool escape = true;
  if (*opts) {
    lua_getfield(L, **opts, "escape");  // a metamethod's error passes on unchanged
    int t = lua_type(L, -1);
    if (t == LUA_TBOOLEAN) escape = lua_toboolean(L, -1);
    std::string_view got = lua_type_name(L, -1);
    lua_pop(L, 1);
    if (t != LUA_TNIL && t != LUA_TBOOLEAN) {
      return err(arg_error(args, 2, "opts", fmt::format("field escape expected boolean, got {}", got)));
    }
  }
  ScriptState& s = script_state(L);
  if (s.input.state.mouse().set_capture(on, escape)) queue_capture_mouse(s, on);
  return 0;
}

ArgResult<int> mouse_captured(lua_State* L) {
  lua_pushboolean(L, script_state(L).input.state.mouse().is_captured());
  return 1;
}

ArgResult<int> mouse_delta(lua_State* L) {
  auto [dx, dy] = script_state(L).input.state.mouse().frame_delta();
  push_xy(L, dx, dy);
  return 1;
}

ArgResult<int> wheel(lua_State* L) {
  lua_pushnumber(L, script_state(L).input.state.wheel().last_motion());
  return 1;
}

constexpr ApiFunction kMouse[] = {
    {"capture_mouse", lua_entry<capture_mouse>},
    {"mouse_captured", lua_entry<mouse_captured>},
    {"mouse_delta", lua_entry<mouse_delta>},
};
constexpr ApiFunction kWheel[] = {{"wheel", lua_entry<wheel>}};

}  // namespace

std::span<const ApiFunction> input_mouse_functions() { return kMouse; }
std::span<const ApiFunction> input_wheel_functions() { return kWheel; }

void queue_capture_mouse(ScriptState& state, bool on) { queue_switch_request(state, kAppCaptureMouse, on); }

void intake_wheel(ScriptState& state, math::Vec2 world_pos, float notches) {
  if (state.input.ui.wheel_taken_at(window_to_view(state, world_pos))) return;
  state.input.state.add_wheel_motion(notches);
}

}  // namespace quarlo::script
