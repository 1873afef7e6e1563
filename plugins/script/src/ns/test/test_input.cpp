// test_input.cpp: the input primitives of quarlo.test. Each only records what the test asked for in
// the TestState; the next test frame's input phase turns the records into platform messages. Numbers
// kept in single precision are the nearest float of the Lua number.
#include <lua.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "ns/input/input_names.h"
#include "ns/test/test.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using input::InputId;

float f32(double v) { return static_cast<float>(v); }

// Pushes (true, nil) or (false, message).
int push_outcome(lua_State* L, const Result<InputId, std::string>& r) {
  lua_pushboolean(L, static_cast<bool>(r));
  if (r) lua_pushnil(L);
  else lua_pushlstring(L, r.error().data(), r.error().size());
  return 2;
}

ArgResult<int> press(lua_State* L) {
  CallArgs args(L, "quarlo.test.press");
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  std::optional<uint32_t> frames;
  if (arg_present(args, 2) && args.type(2) != LUA_TNIL) {
    auto n = arg_integer(args, 2, "frames");
    if (!n) return err(n.error());
    frames = static_cast<uint32_t>(std::clamp<int64_t>(*n, 1, std::numeric_limits<uint32_t>::max()));
  }
  ScriptState& s = script_state(L);
  auto code = resolve_press_name(s, *name);
  if (code && s.test) hold_input(*s.test, *code, frames);
  return push_outcome(L, code);
}

ArgResult<int> release(lua_State* L) {
  CallArgs args(L, "quarlo.test.release");
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  ScriptState& s = script_state(L);
  auto code = resolve_press_name(s, *name);
  if (code && s.test) release_input(*s.test, *code);
  return push_outcome(L, code);
}

ArgResult<int> pointer(lua_State* L) {
  CallArgs args(L, "quarlo.test.pointer");
  auto x = arg_number(args, 1, "x");
  if (!x) return err(x.error());
  auto y = arg_number(args, 2, "y");
  if (!y) return err(y.error());
  if (TestState* t = script_state(L).test.get()) {
    t->pointer = std::pair{f32(*x), f32(*y)};
    t->pointer_ui = arg_present(args, 3) && lua_toboolean(L, arg_value(args, 3)) != 0;
  }
  return 0;
}

ArgResult<int> mouse_delta(lua_State* L) {
  CallArgs args(L, "quarlo.test.mouse_delta");
  auto dx = arg_number(args, 1, "dx");
  if (!dx) return err(dx.error());
  auto dy = arg_number(args, 2, "dy");
  if (!dy) return err(dy.error());
  if (TestState* t = script_state(L).test.get()) t->mouse_deltas.emplace_back(f32(*dx), f32(*dy));
  return 0;
}

ArgResult<int> wheel(lua_State* L) {
  CallArgs args(L, "quarlo.test.wheel");
  auto notches = arg_number(args, 1, "notches");
  if (!notches) return err(notches.error());
  if (TestState* t = script_state(L).test.get()) t->wheel.push_back(f32(*notches));
  return 0;
}

ArgResult<int> resize(lua_State* L) {
  CallArgs args(L, "quarlo.test.resize");
  auto w = arg_number(args, 1, "w");
  if (!w) return err(w.error());
  auto h = arg_number(args, 2, "h");
  if (!h) return err(h.error());
  if (TestState* t = script_state(L).test.get()) t->size = std::pair{f32(*w), f32(*h)};
  return 0;
}

ArgResult<int> touch(lua_State* L) {
  CallArgs args(L, "quarlo.test.touch");
  auto id = arg_integer(args, 1, "id");
  if (!id) return err(id.error());
  auto x = arg_number(args, 2, "x");
  if (!x) return err(x.error());
  auto y = arg_number(args, 3, "y");
  if (!y) return err(y.error());
  bool down = arg_present(args, 4) && lua_toboolean(L, arg_value(args, 4)) != 0;
  if (TestState* t = script_state(L).test.get()) {
    t->touches.push_back({static_cast<uint64_t>(std::max<int64_t>(*id, 0)), f32(*x), f32(*y), down});
  }
  return 0;
}

ArgResult<int> stick(lua_State* L) {
  CallArgs args(L, "quarlo.test.stick");
  auto which = arg_string(args, 1, "which");
  if (!which) return err(which.error());
  auto x = arg_number(args, 2, "x");
  if (!x) return err(x.error());
  auto y = arg_number(args, 3, "y");
  if (!y) return err(y.error());
  if (TestState* t = script_state(L).test.get()) {
    t->sticks.push_back({*which == "right", f32(std::clamp(*x, -1.0, 1.0)), f32(std::clamp(*y, -1.0, 1.0))});
  }
  return 0;
}

// Length of the UTF-8 sequence starting with `lead` (the text is already valid UTF-8).
size_t sequence_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

ArgResult<int> type_text(lua_State* L) {
  CallArgs args(L, "quarlo.test.type");
  auto text = arg_string(args, 1, "text");  // invalid UTF-8 already replaced by U+FFFD
  if (!text) return err(text.error());
  if (TestState* t = script_state(L).test.get()) {
    for (size_t i = 0; i < text->size();) {
      size_t n = std::min(sequence_length(static_cast<uint8_t>((*text)[i])), text->size() - i);
      t->typed.push_back(text->substr(i, n));
      i += n;
    }
  }
  return 0;
}

constexpr ApiFunction kInput[] = {
    {"press", lua_entry<press>},   {"release", lua_entry<release>}, {"pointer", lua_entry<pointer>},
    {"mouse_delta", lua_entry<mouse_delta>}, {"wheel", lua_entry<wheel>}, {"resize", lua_entry<resize>},
    {"touch", lua_entry<touch>},   {"stick", lua_entry<stick>},
};
constexpr ApiFunction kType[] = {{"type", lua_entry<type_text>}};

}  // namespace

Result<InputId, std::string> resolve_press_name(const ScriptState& s, std::string_view name) {
  if (s.test) {
    for (const auto& [action, code] : s.test->bindings) {
      if (action == name) return code;
    }
  }
  std::vector<InputId> found = lookup_input_name(name);
  if (!found.empty()) return found.front();
  return err(fmt::format("unknown action or key name \"{}\" (not bound by the game, not a quarlo.input key name)", name));
}

void hold_input(TestState& t, InputId code, std::optional<uint32_t> frames) {
  std::erase_if(t.held, [&](const auto& h) { return h.first == code; });
  t.held.emplace_back(code, frames);
  t.keys.emplace_back(code, true);
}

void release_input(TestState& t, InputId code) {
  if (std::erase_if(t.held, [&](const auto& h) { return h.first == code; }) > 0) t.keys.emplace_back(code, false);
}

std::span<const ApiFunction> test_input_functions() { return kInput; }
std::span<const ApiFunction> test_type_functions() { return kType; }

}  // namespace quarlo::script
