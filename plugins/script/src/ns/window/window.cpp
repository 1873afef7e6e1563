// window.cpp: quarlo.window's view size, scale policies, focus, frame cap and title.
#include "ns/window/window.h"

#include <lua.hpp>

#include <cfloat>
#include <cmath>
#include <fmt/format.h>

#include "frame.h"
#include "engine_queue.h"
#include "quarlo/log/log.h"
#include "table_fields.h"
#include "test_state.h"
#include "quarlo/payloads/app_messages.h"

namespace quarlo::script {
namespace {

constexpr double kMinUiScale = 0.5, kMaxUiScale = 3;
constexpr int64_t kMaxFps = 1000;

void push_text(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }

ArgResult<int> width(lua_State* L) {
  push_whole_number(L, world_view(script_state(L)).view_size.x);
  return 1;
}

ArgResult<int> height(lua_State* L) {
  push_whole_number(L, world_view(script_state(L)).view_size.y);
  return 1;
}

ArgResult<int> world_scale(lua_State* L) {
  push_text(L, render::name(script_state(L).window.world_scale));
  return 1;
}

ArgResult<int> ui_scale(lua_State* L) {
  push_text(L, render::name(script_state(L).window.ui_scale));
  return 1;
}

ArgResult<int> ui_user_scale(lua_State* L) {
  float f = script_state(L).window.ui_user_scale;
  lua_pushnumber(L, f > 0 ? f : 1.0f);
  return 1;
}

ArgResult<int> set_ui_scale(lua_State* L) {
  CallArgs args(L, "quarlo.window.set_ui_scale");
  auto f = arg_number(args, 1, "f");
  if (!f) return err(f.error());
  if (!(*f >= kMinUiScale && *f <= kMaxUiScale)) {
    return err(arg_error(args, 1, "f", fmt::format("expected {}..{}, got {}", float_text(kMinUiScale),
                                                   float_text(kMaxUiScale), float_text(*f))));
  }
  ScriptState& s = script_state(L);
  auto value = static_cast<float>(*f);
  if (std::fabs(s.window.ui_user_scale - value) > FLT_EPSILON) {
    QLOG(Info, "script", "[{}] quarlo.window.set_ui_scale({})", s.entry_name, float_text(*f));
    s.window.ui_user_scale = value;
  }
  return 0;
}

ArgResult<int> focused(lua_State* L) {
  lua_pushboolean(L, !script_state(L).window.unfocused);
  return 1;
}

ArgResult<int> pause_when_unfocused(lua_State* L) {
  lua_pushboolean(L, script_state(L).window.pause_when_unfocused);
  return 1;
}

ArgResult<int> max_fps(lua_State* L) {
  const ScriptState& s = script_state(L);
  uint32_t cap = s.test && s.test->max_fps ? *s.test->max_fps : s.window.max_fps;
  lua_pushinteger(L, cap);
  return 1;
}

ArgResult<int> set_max_fps(lua_State* L) {
  CallArgs args(L, "quarlo.window.set_max_fps");
  auto n = arg_integer(args, 1, "n");
  if (!n) return err(n.error());
  if (*n < 0 || *n > kMaxFps) {
    return err(arg_error(args, 1, "n", fmt::format("expected 0..{} (0: no cap), got {}", kMaxFps, *n)));
  }
  ScriptState& s = script_state(L);
  auto cap = static_cast<uint32_t>(*n);
  if (s.test) {
    s.test->max_fps = cap;
    return 0;
  }
  if (cap != s.window.max_fps) QLOG(Info, "script", "[{}] quarlo.window.set_max_fps({})", s.entry_name, cap);
  s.window.max_fps = cap;
  queue_engine_message_replacing(s, MaxFpsRequest::kKind, encode_max_fps_request({cap}));
  return 0;
}

ArgResult<int> title(lua_State* L) {
  CallArgs args(L, "quarlo.window.title");
  auto text = arg_string(args, 1, "s");
  if (!text) return err(text.error());
  ScriptState& s = script_state(L);
  if (*text != s.window.title) {
    QLOG(Info, "script", "[{}] window title: {}", s.entry_name, *text);
    s.window.title = std::move(*text);
  }
  return 0;
}

constexpr ApiFunction kBefore[] = {
    {"width", lua_entry<width>},
    {"height", lua_entry<height>},
    {"world_scale", lua_entry<world_scale>},
    {"ui_scale", lua_entry<ui_scale>},
    {"ui_user_scale", lua_entry<ui_user_scale>},
    {"set_ui_scale", lua_entry<set_ui_scale>},
    {"focused", lua_entry<focused>},
    {"pause_when_unfocused", lua_entry<pause_when_unfocused>},
    {"max_fps", lua_entry<max_fps>},
    {"set_max_fps", lua_entry<set_max_fps>},
};
constexpr ApiFunction kTitle[] = {{"title", lua_entry<title>}};

}  // namespace

void register_window_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state) {
  take_display_settings(*state);
  std::vector<ApiFunction> functions(std::begin(kBefore), std::end(kBefore));
  for (const ApiFunction& f : window_display_functions()) functions.push_back(f);
  functions.push_back(kTitle[0]);
  install_namespace(L, quarlo_index, field, functions);
}

}  // namespace quarlo::script
