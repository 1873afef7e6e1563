// test_load.cpp: the fresh state of a test load and the load itself.
//
// The reset changes only the ScriptState while no Lua code runs; the module cache and the standard
// library follow in protected calls, since they run Lua code that reaches the state again. A load that
// fails after the reset leaves the fresh, half-loaded state; the next load resets it again.
#include "test_load.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <cstdlib>

#include "fixed.h"
#include "frame.h"
#include "ns/input/input.h"
#include "ns/net/net.h"
#include "ns/ui/tree.h"
#include "quarlo/paths/confine.h"
#include "require.h"
#include "runtime.h"
#include "script_stdlib.h"
#include "teal.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

void reset_script_state(ScriptState& s) {
  s.time.dt = 0;
  s.time.frame_number = 0;
  s.time.elapsed = 0;
  s.time.clock = FixedClock{};
  s.window.surface_pixels = {0, 0};
  s.input.state = input::InputState{};
  s.input.nav = NavFilter{};
  s.input.device = DeviceTracker{};
  s.input.pointer = PointerState{};
  s.input.ui = UiInputView{};
  s.window.ui_user_scale = s.window.ui_user_scale_configured;
  s.events.queued.clear();
  s.window.title.clear();
  s.listener.reset();
  s.audio.sounds3d.clear();
  end_frame_draws(s);
  ui_reset_state(s);  // focus, element ids, animations, open and dismissed states of the last game
  // The font state starts afresh here once the text namespace exists.
  if (TestState* t = s.test.get()) {
    t->keys.clear();
    t->held.clear();
    t->modifier_keys = 0;
    t->bindings.clear();
    t->sticks.clear();
    t->pointer.reset();
    t->touches.clear();
    t->mouse_deltas.clear();
    t->wheel.clear();
    t->typed.clear();
    t->quit_requested = false;
    t->max_fps.reset();
  }
  init_input_devices(s);
}

int reinstall_trampoline(lua_State* L) {  // (state handle, quarlo table)
  const StateHandle& state = *static_cast<const StateHandle*>(lua_touserdata(L, 1));
  require_loaded_table(L);
  install_stdlib(L, 2, state);
  return 0;
}

struct EntryRun {
  std::string_view source;
  std::string entry;
  double step = 1.0 / 60.0;
};

[[noreturn]] void raise_entry_error(lua_State* L, const EntryRun& run, std::string message) {
  push_script_error(L, ScriptError{run.entry, 0, "", std::move(message)});
  lua_error(L);
  std::abort();  // lua_error does not return
}

// (record, entry chunk): runs the entry, checks its Game table, calls Game.load, reads Game.fixed_step;
// returns the table.
int entry_trampoline(lua_State* L) {
  auto* run = static_cast<EntryRun*>(lua_touserdata(L, 1));
  lua_pushvalue(L, 2);
  lua_call(L, 0, 1);
  int game = lua_gettop(L);
  if (lua_type(L, game) != LUA_TTABLE) {
    raise_entry_error(L, *run, fmt::format("the entry file must return the Game table, got {}", lua_type_name(L, game)));
  }
  lua_getfield(L, game, "load");
  if (lua_type(L, -1) == LUA_TFUNCTION) {
    lua_call(L, 0, 0);
  } else if (lua_type(L, -1) != LUA_TNIL) {
    raise_entry_error(L, *run, fmt::format("Game.load must be a function, got {}", lua_type_name(L, -1)));
  } else {
    lua_pop(L, 1);
  }
  Result<double> step = read_fixed_step(L, game);
  if (!step) raise_entry_error(L, *run, step.error());
  run->step = *step;
  lua_settop(L, game);
  return 1;
}

std::string joined(const std::vector<LoadError>& errors) {
  std::string text;
  for (const LoadError& e : errors) text += (text.empty() ? "" : "\n") + to_string(e);
  return text;
}

}  // namespace

Result<void, ScriptError> reset_for_test_load(lua_State* L, int quarlo_index, const StateHandle& state) {
  reset_script_state(*state);
  for (const EventSubscription& sub : state->events.subscriptions) luaL_unref(L, LUA_REGISTRYINDEX, sub.fn_ref);
  state->events.subscriptions.clear();
  restart_net_session(L);  // the previous game's session is left: no table, handler or reply of it survives
  quarlo_index = lua_absindex(L, quarlo_index);
  lua_pushcfunction(L, reinstall_trampoline);
  lua_pushlightuserdata(L, const_cast<StateHandle*>(&state));
  lua_pushvalue(L, quarlo_index);
  int status = lua_pcall(L, 2, 0, 0);
  if (status == LUA_OK) return {};
  ScriptError e = script_error_from_lua(L, status, -1);
  lua_pop(L, 1);
  return err(std::move(e));
}

Result<void, std::string> test_load_game(lua_State* L, int quarlo_index, const StateHandle& state, std::string_view entry) {
  quarlo_index = lua_absindex(L, quarlo_index);
  if (!state->game_dir) return err(std::string("no game directory to load from"));
  auto inside = paths::confine(*state->game_dir, entry);
  if (!inside) return err(std::move(inside).error());
  ScriptConfig config(*state->game_dir);
  config.entry = std::string(entry);
  auto source = compile_source_cached(config);
  if (!source) return err(joined(source.error()));

  auto reset = reset_for_test_load(L, quarlo_index, state);
  if (!reset) return err(to_string(reset.error()));

  EntryRun run{*source, config.entry};
  // The entry is parsed on a thread of its own, whose count of nested C calls starts at zero: the test's
  // own calls would otherwise take levels from the parser, and an entry the player loads would fail here
  // with a bare "C stack overflow".
  std::string chunk_name = "@" + run.entry;
  lua_State* parser = lua_newthread(L);
  int loaded = luaL_loadbufferx(parser, run.source.data(), run.source.size(), chunk_name.c_str(), "t");
  lua_xmove(parser, L, 1);  // the chunk or the message
  lua_remove(L, -2);        // the thread
  if (loaded != LUA_OK) {
    ScriptError e = with_default_file(script_error_from_lua(L, loaded, -1), config.entry);
    lua_pop(L, 1);
    return err(to_string(e));
  }
  lua_pushcfunction(L, entry_trampoline);
  lua_pushlightuserdata(L, &run);
  lua_rotate(L, -3, 2);  // trampoline, record, chunk
  int status = lua_pcall(L, 2, 1, 0);
  if (status != LUA_OK) {
    ScriptError e = with_default_file(script_error_from_lua(L, status, -1), config.entry);
    lua_pop(L, 1);
    return err(to_string(e));
  }
  state->time.clock = FixedClock::with_step(run.step);
  return {};
}

}  // namespace quarlo::script
