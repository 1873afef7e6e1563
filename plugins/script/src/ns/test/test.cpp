// test.cpp: quarlo.test's registration, and its primitives for registering tests, loading games and
// setting what a game sees of its surroundings.
//
// The primitives return plain results and never raise for an expected failure; the prelude (embedded
// as quarlo/test.lua) keeps the primitive table in a local, checks every argument, words every error
// and turns false results into argument errors at the test's line.
#include "ns/test/test.h"

#include <lua.hpp>

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

#include "embedded_files.h"
#include "json_conversion.h"
#include "ns/test/observation.h"
#include "ns/ui/tree.h"
#include "test_load.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

constexpr std::string_view kPreludeFile = "test.lua";
constexpr const char* kPreludeChunk = "@quarlo/test.lua";

// The line of the code that called quarlo.test.test: two levels up from this primitive.
uint32_t registering_line(lua_State* L) {
  lua_Debug ar;
  if (!lua_getstack(L, 2, &ar) || !lua_getinfo(L, "l", &ar) || ar.currentline < 0) return 0;
  return static_cast<uint32_t>(ar.currentline);
}

ArgResult<int> register_test(lua_State* L) {
  CallArgs args(L, "quarlo.test.test");
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  if (args.type(2) != LUA_TFUNCTION) return err(arg_type_error(args, 2, "fn", "function"));
  uint32_t line = registering_line(L);
  lua_State* co = lua_newthread(L);
  lua_pushvalue(L, arg_value(args, 2));
  lua_xmove(L, co, 1);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);  // pops the thread
  if (TestState* t = script_state(L).test.get()) t->tests.push_back(RegisteredTest{std::move(*name), ref, line});
  else luaL_unref(L, LUA_REGISTRYINDEX, ref);
  return 0;
}

ArgResult<int> set_unix(lua_State* L) {
  CallArgs args(L, "quarlo.test.set_unix");
  auto seconds = arg_number(args, 1, "seconds");
  if (!seconds) return err(seconds.error());
  if (TestState* t = script_state(L).test.get()) t->clock = *seconds;
  return 0;
}

ArgResult<int> set_config(lua_State* L) {
  CallArgs args(L, "quarlo.test.set_config");
  auto table = arg_opt_table(args, 1, "config");
  if (!table) return err(table.error());
  std::shared_ptr<const nlohmann::json> value;
  if (*table) {
    auto converted = table_to_json(L, **table);  // a copy now: later changes to the table do not reach it
    if (!converted) {
      lua_pushboolean(L, 0);
      std::string message = to_string(converted.error());
      lua_pushlstring(L, message.data(), message.size());
      return 2;
    }
    value = std::make_shared<const nlohmann::json>(std::move(*converted));
  }
  if (TestState* t = script_state(L).test.get()) t->config = std::move(value);
  lua_pushboolean(L, 1);
  lua_pushnil(L);
  return 2;
}

// Upvalue 1: the quarlo table, which the load installs the standard library into again.
ArgResult<int> load(lua_State* L) {
  CallArgs args(L, "quarlo.test.load");
  auto entry = arg_string(args, 1, "entry");
  if (!entry) return err(entry.error());
  StateHandle state = script_state_handle(L);
  if (TestState* t = state->test.get(); t && t->loaded_game != 0) {
    luaL_unref(L, LUA_REGISTRYINDEX, std::exchange(t->loaded_game, 0));
  }
  auto loaded = test_load_game(L, lua_upvalueindex(1), state, *entry);
  if (loaded) {
    if (TestState* t = state->test.get()) {
      lua_pushvalue(L, -1);
      t->loaded_game = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_pushnil(L);  // the game table is below
    return 2;
  }
  lua_pushnil(L);
  lua_pushlstring(L, loaded.error().data(), loaded.error().size());
  return 2;
}

// The recorded 3D plays as new tables {x, y, z, pan, gain, lowpass, occluded}, in call order. The list
// is copied first: building the tables may run the collector.
ArgResult<int> sounds3d(lua_State* L) {
  std::vector<Sound3D> list = script_state(L).audio.sounds3d;
  lua_createtable(L, static_cast<int>(list.size()), 0);
  lua_Integer i = 1;
  for (const Sound3D& s : list) {
    lua_createtable(L, 0, 7);
    for (auto [name, v] : {std::pair{"x", s.x}, {"y", s.y}, {"z", s.z}, {"pan", s.pan}, {"gain", s.gain},
                           {"lowpass", double{s.lowpass}}}) {
      lua_pushnumber(L, v);
      lua_setfield(L, -2, name);
    }
    lua_pushboolean(L, s.occluded);
    lua_setfield(L, -2, "occluded");
    lua_rawseti(L, -2, i++);
  }
  return 1;
}

// The UI's last finished frame: its element tree, one element by label, and focus by label.
ArgResult<int> ui_tree(lua_State* L) {
  dump_ui_tree(script_state(L), L);
  return 1;
}

ArgResult<int> ui_find(lua_State* L) {
  CallArgs args(L, "quarlo.test.find");
  auto label = arg_string(args, 1, "label");
  if (!label) return err(label.error());
  if (find_ui_node(script_state(L), L, *label)) {
    lua_pushnil(L);
    return 2;
  }
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

// Where a click on the element lands: x and y in UI units and the element's id, or nil and why it
// cannot land; with a true second argument an overlay of the last frame over that point is such a
// reason too. A third argument, an element id the first look gave, finds that element again even when
// its label changed in between (a keyed button counting down).
ArgResult<int> ui_click_point(lua_State* L) {
  CallArgs args(L, "quarlo.test.click");
  auto label = arg_string(args, 1, "label");
  if (!label) return err(label.error());
  auto element = static_cast<uint64_t>(lua_isinteger(L, 3) ? lua_tointeger(L, 3) : 0);
  Result<script::ClickPoint, std::string> at =
      script::ui_click_point(script_state(L), *label, lua_toboolean(L, 2), element);
  if (!at) {
    lua_pushnil(L);
    lua_pushlstring(L, at.error().data(), at.error().size());
    return 2;
  }
  lua_pushnumber(L, at->at.x);
  lua_pushnumber(L, at->at.y);
  lua_pushinteger(L, static_cast<lua_Integer>(at->element));
  return 3;
}

ArgResult<int> ui_focus(lua_State* L) {
  CallArgs args(L, "quarlo.test.focus");
  auto label = arg_string(args, 1, "label");
  if (!label) return err(label.error());
  Result<void, std::string> r = focus_by_label(script_state(L), *label);
  lua_pushboolean(L, static_cast<bool>(r));
  if (r) {
    lua_pushnil(L);
  } else {
    lua_pushlstring(L, r.error().data(), r.error().size());
  }
  return 2;
}

ArgResult<int> quit_requested(lua_State* L) {
  const ScriptState& s = script_state(L);
  lua_pushboolean(L, s.test && s.test->quit_requested);
  return 1;
}

ArgResult<int> seed(lua_State* L) {
  const ScriptState& s = script_state(L);
  lua_pushinteger(L, static_cast<lua_Integer>(s.test ? s.test->seed : 1));
  return 1;
}

}  // namespace

int running_in_test_function(lua_State* L) {
  const ScriptState& s = script_state(L);
  lua_pushboolean(L, s.test && s.test->running_test == L);
  return 1;
}

namespace {

void set_function(lua_State* L, int table, const ApiFunction& f) {
  lua_pushcfunction(L, f.fn);
  lua_setfield(L, table, f.name);
}

std::string_view prelude_source() {
  for (const EmbeddedFile& f : stdlib_source_files()) {
    if (kPreludeFile == f.name) return f.text;
  }
  return {};
}

}  // namespace

void register_test_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  quarlo_index = lua_absindex(L, quarlo_index);
  lua_newtable(L);
  int prims = lua_gettop(L);
  // The order of the primitive table.
  set_function(L, prims, {"register", lua_entry<register_test>});
  for (const ApiFunction& f : test_input_functions()) set_function(L, prims, f);
  set_function(L, prims, {"set_unix", lua_entry<set_unix>});
  set_function(L, prims, {"set_config", lua_entry<set_config>});
  lua_pushvalue(L, quarlo_index);
  lua_pushcclosure(L, lua_entry<load>, 1);
  lua_setfield(L, prims, "load");
  for (const ApiFunction& f : test_type_functions()) set_function(L, prims, f);
  for (const ApiFunction& f : test_view_functions()) set_function(L, prims, f);
  set_function(L, prims, {"sounds3d", lua_entry<sounds3d>});
  set_function(L, prims, {"quit_requested", lua_entry<quit_requested>});
  set_function(L, prims, {"ui_tree", lua_entry<ui_tree>});
  set_function(L, prims, {"ui_find", lua_entry<ui_find>});
  set_function(L, prims, {"ui_click_point", lua_entry<ui_click_point>});
  set_function(L, prims, {"ui_focus", lua_entry<ui_focus>});
  set_function(L, prims, {"seed", lua_entry<seed>});
  set_function(L, prims, {"in_test", running_in_test_function});

  std::string_view source = prelude_source();
  if (luaL_loadbufferx(L, source.data(), source.size(), kPreludeChunk, "t") != LUA_OK) {
    luaL_error(L, "%s", lua_tostring(L, -1));
  }
  lua_pushvalue(L, prims);
  lua_call(L, 1, 1);
  // quarlo.test.net joins this table when the net namespace registers (ns/test/net).
  lua_setfield(L, quarlo_index, field);
  lua_pop(L, 1);
}

}  // namespace quarlo::script
