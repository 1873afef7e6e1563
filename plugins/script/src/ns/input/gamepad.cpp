// gamepad.cpp: the intake of the four gamepad messages, and quarlo.input.gamepads, stick and rumble.
#include <lua.hpp>

#include <array>
#include <fmt/format.h>

#include "binding.h"
#include "engine_queue.h"
#include "ns/input/input.h"
#include "ns/input/input_names.h"
#include "quarlo/core/events.h"
#include "quarlo/payloads/platform_events.h"

namespace quarlo::script {
namespace {

constexpr double kMaxRumbleSeconds = 10;

InputEvent pad_event(const ScriptState& s, const char* kind, std::string key, uint32_t id) {
  InputEvent e;
  e.kind = kind;
  e.key = std::move(key);
  e.x = s.input.pointer.pos.x;
  e.y = s.input.pointer.pos.y;
  e.id = id;
  return e;
}

ArgResult<uint32_t> arg_gamepad_id(const CallArgs& args, int n) {
  auto id = arg_integer(args, n, "id");
  if (!id) return err(id.error());
  if (*id < 0 || *id > 4294967295) return err(arg_error(args, n, "id", fmt::format("expected a gamepad id, got {}", *id)));
  return static_cast<uint32_t>(*id);
}

ArgResult<int> gamepads(lua_State* L) {
  const std::vector<input::PadState>& pads = script_state(L).input.state.gamepads().pads();
  lua_createtable(L, static_cast<int>(pads.size()), 0);
  for (size_t i = 0; i < pads.size(); ++i) {
    lua_createtable(L, 0, 3);
    lua_pushinteger(L, pads[i].id);
    lua_setfield(L, -2, "id");
    lua_pushlstring(L, pads[i].name.data(), pads[i].name.size());
    lua_setfield(L, -2, "name");
    lua_pushboolean(L, pads[i].connected);
    lua_setfield(L, -2, "connected");
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

ArgResult<int> stick(lua_State* L) {
  CallArgs args(L, "quarlo.input.stick");
  auto which = arg_string(args, 1, "which");
  if (!which) return err(which.error());
  if (*which != "left" && *which != "right") {
    return err(arg_error(args, 1, "which", fmt::format("expected \"left\" or \"right\", got \"{}\"", *which)));
  }
  std::optional<uint32_t> id;
  if (arg_present(args, 2)) {
    auto given = arg_gamepad_id(args, 2);
    if (!given) return err(given.error());
    id = *given;
  }
  auto [x, y] = script_state(L).input.state.stick(*which == "left" ? input::Stick::Left : input::Stick::Right, id);
  push_xy(L, x, y);
  return 1;
}

ArgResult<int> rumble(lua_State* L) {
  CallArgs args(L, "quarlo.input.rumble");
  auto id = arg_gamepad_id(args, 1);
  if (!id) return err(id.error());
  auto strength = arg_number(args, 2, "strength");
  if (!strength) return err(strength.error());
  if (!(*strength >= 0 && *strength <= 1)) {
    return err(arg_error(args, 2, "strength", fmt::format("expected 0..1, got {}", float_text(*strength))));
  }
  auto seconds = arg_number(args, 3, "seconds");
  if (!seconds) return err(seconds.error());
  if (!(*seconds >= 0 && *seconds <= kMaxRumbleSeconds)) {
    return err(arg_error(args, 3, "seconds",
                         fmt::format("expected 0..{}, got {}", float_text(kMaxRumbleSeconds), float_text(*seconds))));
  }
  RumbleRequest q{static_cast<uint32_t>(*id), static_cast<float>(*strength), static_cast<float>(*seconds)};
  queue_engine_message(script_state(L), RumbleRequest::kKind, encode_rumble_request(q));
  return 0;
}

constexpr ApiFunction kGamepad[] = {
    {"gamepads", lua_entry<gamepads>},
    {"stick", lua_entry<stick>},
    {"rumble", lua_entry<rumble>},
};

}  // namespace

std::span<const ApiFunction> input_gamepad_functions() { return kGamepad; }

std::optional<InputEvent> intake_gamepad_message(ScriptState& s, const BusEvent& event) {
  InputSide& in = s.input;
  if (event.is(GamepadEvent::kKind)) {
    auto e = decode_gamepad_event(event.payload());
    if (!e) return std::nullopt;
    in.state.on_gamepad_connected(*e);
    return pad_event(s, "gamepad_connected", "", e->id);
  }
  if (event.is(kPlatformGamepadDisconnected)) {
    auto id = decode_gamepad_disconnected(event.payload());
    if (!id) return std::nullopt;
    in.state.on_gamepad_disconnected(*id);
    return pad_event(s, "gamepad_disconnected", "", *id);
  }
  if (event.is(GamepadButtonEvent::kKind)) {
    auto e = decode_gamepad_button_event(event.payload());
    if (!e) return std::nullopt;
    in.state.on_gamepad_button(*e);
    if (e->pressed != 0) in.device.switch_to(Device::Gamepad);
    InputEvent out = pad_event(s, "gamepad_button", std::string(gamepad_button_name(e->button)), e->id);
    out.down = e->pressed != 0;
    out.value = e->value;
    return out;
  }
  if (event.is(GamepadAxisEvent::kKind)) {
    auto e = decode_gamepad_axis_event(event.payload());
    if (!e) return std::nullopt;
    in.state.on_gamepad_axis(*e);
    in.device.on_stick(e->value);
    InputEvent out = pad_event(s, "gamepad_axis", std::string(gamepad_axis_name(e->axis)), e->id);
    out.value = e->value;
    return out;
  }
  return std::nullopt;
}

}  // namespace quarlo::script
