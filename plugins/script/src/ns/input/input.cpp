// input.cpp: the quarlo.input table, the intake of key, pointer and motion messages, and the pointer
// and device queries.
//
// Intake runs during the bus dispatch and only records: the InputState turns what it recorded into
// action states at the next frame start, so answers stay fixed for a whole frame, while the pointer
// position, the pointer list and the last-used device follow every message at once. Positions are
// stored in the world view's logical units.
#include "ns/input/input.h"

#include <lua.hpp>

#include <vector>

#include "frame.h"
#include "ns/input/input_names.h"
#include "quarlo/core/events.h"
#include "quarlo/input/ui_action.h"
#include "quarlo/payloads/platform_events.h"

namespace quarlo::script {
namespace {

using input::kMouse1;
using input::kMouse2;
using input::kMouse3;

bool is_pointer_key(uint16_t code) { return code == kMouse1 || code == kMouse2 || code == kMouse3; }

InputEvent event_at(const PointerState& p, std::string kind, std::string key) {
  InputEvent e;
  e.kind = std::move(kind);
  e.key = std::move(key);
  e.x = p.pos.x;
  e.y = p.pos.y;
  return e;
}

std::optional<InputEvent> intake_key(ScriptState& s, const BusEvent& event) {
  auto key = decode_key_event(event.payload());
  if (!key || key->repeat != 0) return std::nullopt;
  bool pressed = key->pressed != 0;
  InputSide& in = s.input;
  in.state.apply_key(key->key_code, pressed, false);
  in.nav.apply_key(key->key_code, pressed);
  if (in.state.mouse().on_key(key->key_code, pressed)) queue_capture_mouse(s, false);
  if (pressed) {
    if (is_pointer_key(key->key_code)) in.device.on_mouse_press(in.pointer.pos);
    else in.device.switch_to(Device::Keyboard);
  }
  InputEvent e = event_at(in.pointer, "key", std::string(key_code_name(key->key_code)));
  e.down = pressed;
  e.value = pressed ? 1 : 0;
  return e;
}

std::optional<uint16_t> button_key(uint8_t button) {
  switch (button) {
    case 1: return kMouse1;
    case 2: return kMouse3;
    case 3: return kMouse2;
    default: return std::nullopt;
  }
}

std::optional<InputEvent> intake_pointer(ScriptState& s, const BusEvent& event) {
  auto rec = decode_pointer_event(event.payload());
  if (!rec || rec->phase > 4) return std::nullopt;
  const math::Vec2 pixels{rec->x, rec->y};
  math::Vec2 pos = pixels;
  if (render::ViewTransform view = world_view(s); view.valid_scale()) pos = view.to_logical(pos);

  std::optional<uint16_t> code;
  bool pressed = false;
  switch (rec->phase) {
    case 0: code = button_key(rec->button), pressed = true; break;
    case 2: code = button_key(rec->button); break;
    case 3: code = kMouse1; break;
    case 4: intake_wheel(s, pos, rec->dy); return std::nullopt;
    default: break;
  }
  InputSide& in = s.input;
  bool mouse = rec->device == 0;
  if (mouse && rec->phase == 1) in.state.mouse().add_pointer_motion(rec->dx, rec->dy);
  in.pointer.pos = pos;
  in.pointer.pixels = pixels;
  in.pointer.id = rec->pointer_id;
  update_pointer_list(in.pointer.list, rec->pointer_id, rec->device, rec->phase, rec->button, pos, pixels);
  if (mouse) {
    if (rec->phase == 0) in.device.on_mouse_press(pos);
    else if (rec->phase == 1) in.device.on_mouse_move(pos);
  } else if (rec->phase <= 1) {
    in.device.switch_to(Device::Touch);
  }
  if (code) {
    in.state.apply_key(*code, pressed, false);
    in.nav.apply_key(*code, pressed);
    if (*code == kMouse1) in.pointer.primary_down = pressed;
  }
  InputEvent e = event_at(in.pointer, "pointer", code ? std::string(key_code_name(*code)) : std::string());
  e.down = in.pointer.primary_down;
  e.value = in.pointer.primary_down ? 1 : 0;
  e.id = rec->pointer_id;
  return e;
}

void intake_motion(ScriptState& s, const BusEvent& event) {
  if (auto m = decode_mouse_motion_event(event.payload())) {
    s.input.state.mouse().add_raw_motion(m->dx, m->dy);
  }
}

// Fields in the order the namespace documents: id, x, y, down, over_ui.
void push_pointer_table(lua_State* L, const ScriptState& s, uint64_t id, math::Vec2 pos, bool down) {
  lua_createtable(L, 0, 5);
  lua_pushinteger(L, static_cast<lua_Integer>(id));
  lua_setfield(L, -2, "id");
  lua_pushnumber(L, pos.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, pos.y);
  lua_setfield(L, -2, "y");
  lua_pushboolean(L, down);
  lua_setfield(L, -2, "down");
  lua_pushboolean(L, s.input.ui.pointer_over_ui(window_to_view(s, pos)));
  lua_setfield(L, -2, "over_ui");
}

ArgResult<int> last_device(lua_State* L) {
  std::string_view name = device_kind_name(script_state(L).input.device.device);
  lua_pushlstring(L, name.data(), name.size());
  return 1;
}

ArgResult<int> pointer(lua_State* L) {
  const ScriptState& s = script_state(L);
  push_pointer_table(L, s, s.input.pointer.id, s.input.pointer.pos, s.input.pointer.primary_down);
  return 1;
}

ArgResult<int> pointers(lua_State* L) {
  const ScriptState& s = script_state(L);
  const std::vector<PointerEntry>& list = s.input.pointer.list;
  lua_createtable(L, static_cast<int>(list.size()), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    const PointerEntry& e = list[i];
    push_pointer_table(L, s, e.id, {e.x, e.y}, e.down);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

constexpr ApiFunction kPointerFunctions[] = {
    {"last_device", lua_entry<last_device>},
    {"pointer", lua_entry<pointer>},
    {"pointers", lua_entry<pointers>},
};

}  // namespace

void push_xy(lua_State* L, float x, float y) {
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, y);
  lua_setfield(L, -2, "y");
}

void init_input_devices(ScriptState& state) {
  for (int a = 0; a < input::kUiActionCount; ++a) {
    auto action = static_cast<input::UiAction>(a);
    bind_inputs(state, input::ui_action_name(action), input::ui_action_id(action), input::ui_action_default_inputs(action));
  }
}

void register_input_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state) {
  state->input.names = std::make_shared<ActionNames>();
  init_input_devices(*state);
  // The table's order: bindings, queries, axis, gamepads, mouse, wheel, pointers.
  std::vector<ApiFunction> functions;
  for (auto part : {input_binding_functions(), input_query_functions(), input_axis_functions(),
                    input_gamepad_functions(), input_mouse_functions(), input_wheel_functions(),
                    std::span<const ApiFunction>(kPointerFunctions)}) {
    functions.insert(functions.end(), part.begin(), part.end());
  }
  install_namespace(L, quarlo_index, field, functions);
  make_ui_action_queries(L, state->input);
}

std::optional<InputEvent> intake_input_message(ScriptState& state, const BusEvent& event) {
  if (event.is(KeyEvent::kKind)) return intake_key(state, event);
  if (event.is(PointerEvent::kKind)) return intake_pointer(state, event);
  if (event.is(MouseMotionEvent::kKind)) {
    intake_motion(state, event);
    return std::nullopt;
  }
  return intake_gamepad_message(state, event);
}

std::optional<InputEvent> device_switch_event(ScriptState& state) {
  std::optional<Device> d = state.input.device.take_switch();
  if (!d) return std::nullopt;
  return event_at(state.input.pointer, "device", std::string(device_kind_name(*d)));
}

std::optional<std::string> decode_platform_text(const BusEvent& event) {
  if (!event.is(TextEvent::kKind)) return std::nullopt;
  auto text = decode_text_event(event.payload());
  if (!text || text->text().empty()) return std::nullopt;
  return std::string(text->text());
}

}  // namespace quarlo::script
