// play_controls.cpp: the play file's control table `t` and the flush of what it queued.
//
// Each function of `t` carries one upvalue, a userdata holding the file's name and the shared
// PlayInput, so every table built for the same driver (again after a reload) writes the same input.
// Nothing reaches the game before the flush; the flush turns the events into the same records the
// platform publishes.
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <new>

#include <fmt/format.h>

#include "frame.h"
#include "ns/input/input_names.h"
#include "ns/ui/ui_state.h"
#include "play_driver.h"
#include "quarlo/core/utf8.h"
#include "synthetic_input.h"

namespace quarlo::script {
namespace {

constexpr const char* kControlType = "quarlo.play_control";

struct PlayControl {
  std::string path_text;
  std::shared_ptr<PlayInput> input;
};

int control_gc(lua_State* L) {
  static_cast<PlayControl*>(lua_touserdata(L, 1))->~PlayControl();
  return 0;
}

PlayControl& control(lua_State* L) { return *static_cast<PlayControl*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Raises "{file}:{line}: {message}" at the Lua line that called.
[[noreturn]] void raise(lua_State* L, std::string_view message) {
  std::string text = fmt::format("{}:{}: {}", control(L).path_text, caller_location(L).line, message);
  lua_pushlstring(L, text.data(), text.size());
  lua_error(L);
  std::abort();  // lua_error does not return
}

input::InputId resolve(lua_State* L, int arg) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, arg, &n);
  std::string_view name(s, n);
  std::vector<input::InputId> found = lookup_input_name(name);
  if (found.empty()) raise(L, fmt::format("unknown key or gamepad name \"{}\" (play files press keys, not actions)", name));
  return found.front();
}

void drop_holds(PlayInput& in, input::InputId code) {
  std::erase_if(in.holds, [&](const PlayHold& h) { return h.code == code; });
}


int press(lua_State* L) {
  input::InputId code = resolve(L, 1);
  std::optional<double> left;
  if (!lua_isnoneornil(L, 2)) {
    double seconds = luaL_checknumber(L, 2);
    left = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
  }
  press_code(*control(L).input, code, left);
  return 0;
}

int release(lua_State* L) {
  input::InputId code = resolve(L, 1);
  PlayInput& in = *control(L).input;
  if (std::none_of(in.holds.begin(), in.holds.end(), [&](const PlayHold& h) { return h.code == code; })) return 0;
  drop_holds(in, code);
  in.events.push_back({.kind = PlayEvent::Button, .code = code, .down = false});
  return 0;
}

float clamped(lua_State* L, int arg) {
  double v = luaL_checknumber(L, arg);
  return static_cast<float>(std::isnan(v) ? v : std::clamp(v, -1.0, 1.0));
}

int stick(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  std::string_view side(s, n);
  if (side != "left" && side != "right") raise(L, fmt::format("t.stick: expected \"left\" or \"right\", got \"{}\"", side));
  float x = clamped(L, 2), y = clamped(L, 3);
  control(L).input->events.push_back({.kind = PlayEvent::Stick, .right = side == "right", .x = x, .y = y});
  return 0;
}

int pointer(lua_State* L) {
  math::Vec2 p{static_cast<float>(luaL_checknumber(L, 1)), static_cast<float>(luaL_checknumber(L, 2))};
  render::ViewTransform view = world_view(script_state(L));
  if (view.valid_scale()) p = view.to_device(p);
  control(L).input->events.push_back({.kind = PlayEvent::Pointer, .x = p.x, .y = p.y});
  return 0;
}

// The pointer at the middle of what is visible of the last UI frame's element with that label; a frame
// later, once it hovers there, mouse1 for one frame. An element no pointer can reach is an error.
int click(lua_State* L) {
  size_t n = 0;
  const char* text = luaL_checklstring(L, 1, &n);
  ScriptState& s = script_state(L);
  Result<ClickPoint, std::string> at = ui_click_point(s, std::string_view(text, n), false);
  if (!at) raise(L, "t.click: " + at.error());
  math::Vec2 p{at->at.x, at->at.y};
  render::ViewTransform view = ui_view(s);
  if (view.valid_scale()) p = view.to_device(p);
  PlayInput& in = *control(L).input;
  in.events.push_back({.kind = PlayEvent::Pointer, .x = p.x, .y = p.y});
  in.clicks_due.push_back(lookup_input_name("mouse1").front());
  return 0;
}

// One text message per character, as quarlo.test.type sends them; invalid bytes become U+FFFD.
int type_text(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  std::string text = utf8::decode_lossy(std::span(reinterpret_cast<const uint8_t*>(s), n));
  PlayInput& in = *control(L).input;
  for (size_t at = 0; at < text.size();) {
    auto rest = std::span(reinterpret_cast<const uint8_t*>(text.data()) + at, text.size() - at);
    size_t len = std::max<size_t>(1, utf8::sequence_length(rest));
    in.events.push_back({.kind = PlayEvent::Text, .text = text.substr(at, len)});
    at += len;
  }
  return 0;
}

int mouse_delta(lua_State* L) {
  float dx = static_cast<float>(luaL_checknumber(L, 1)), dy = static_cast<float>(luaL_checknumber(L, 2));
  control(L).input->events.push_back({.kind = PlayEvent::MouseDelta, .x = dx, .y = dy});
  return 0;
}

constexpr std::pair<const char*, lua_CFunction> kControls[] = {
    {"press", press}, {"release", release}, {"stick", stick}, {"pointer", pointer}, {"mouse_delta", mouse_delta},
    {"click", click}, {"type", type_text},
};

bool concerns_pad(const PlayEvent& e) {
  return e.kind == PlayEvent::Stick ||
         (e.kind == PlayEvent::Button && input::input_kind(e.code) == static_cast<uint8_t>(input::InputKind::Gamepad));
}

}  // namespace

void press_code(PlayInput& in, input::InputId code, std::optional<double> left) {
  drop_holds(in, code);
  in.holds.push_back({code, left});
  in.events.push_back({.kind = PlayEvent::Button, .code = code, .down = true});
}

void push_play_table(lua_State* L, std::string path_text, std::shared_ptr<PlayInput> input) {
  lua_createtable(L, 0, static_cast<int>(std::size(kControls)));
  for (const auto& [name, fn] : kControls) {
    void* block = lua_newuserdatauv(L, sizeof(PlayControl), 0);
    new (block) PlayControl{path_text, input};
    if (luaL_newmetatable(L, kControlType)) {
      lua_pushcfunction(L, control_gc);
      lua_setfield(L, -2, "__gc");
      protect_metatable(L, -1);
    }
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, fn, 1);
    lua_setfield(L, -2, name);
  }
}

std::vector<BusEvent> take_play_messages(PlayInput& in) {
  std::vector<BusEvent> out;
  for (const PlayEvent& e : std::exchange(in.events, {})) {
    if (concerns_pad(e) && !in.pad_connected) {
      in.pad_connected = true;
      out.push_back(synthetic_pad_connected(kPlayPadId, kPlayPadName));
    }
    switch (e.kind) {
      case PlayEvent::Button:
        append_control_records(e.code, e.down, in.pointer, kPlayPadId, in.modifier_keys, out);
        break;
      case PlayEvent::Stick:
        out.push_back(synthetic_pad_axis(e.right ? 2 : 0, e.x, kPlayPadId));
        out.push_back(synthetic_pad_axis(e.right ? 3 : 1, e.y, kPlayPadId));
        break;
      case PlayEvent::Pointer:
        in.pointer = {e.x, e.y};
        out.push_back(synthetic_pointer(0, 0, 1, 0, in.pointer, 0, 0));
        break;
      case PlayEvent::MouseDelta: out.push_back(synthetic_motion(e.x, e.y)); break;
      case PlayEvent::Text: out.push_back(synthetic_text(e.text)); break;
    }
  }
  return out;
}

}  // namespace quarlo::script
