// load.cpp: load_game, start_game and the error reporter.
#include "load.h"

#include <lua.hpp>

#include "fixed.h"
#include "ns/window/window.h"
#include "packed.h"
#include "plugin_state.h"
#include "quarlo/core/stop_flag.h"
#include "quarlo/log/log.h"
#include "run_limit.h"
#include "teal.h"
#include "testmode.h"

namespace quarlo::script {
namespace {

std::string entry_path_text(const ScriptConfig& config) { return (config.game_dir / config.entry).string(); }

struct FixedStepRead {
  Result<double> step = 1.0 / 60.0;
};

int fixed_step_trampoline(lua_State* L) {  // (record, Game table)
  static_cast<FixedStepRead*>(lua_touserdata(L, 1))->step = read_fixed_step(L, 2);
  return 0;
}

}  // namespace

Result<double, ScriptError> game_fixed_step(ScriptRuntime& rt) {
  if (!rt.has_game()) return 1.0 / 60.0;
  lua_State* L = rt.lua();
  FixedStepRead read;
  lua_pushcfunction(L, fixed_step_trampoline);
  lua_pushlightuserdata(L, &read);
  rt.push_game();
  int status = lua_pcall(L, 2, 0, 0);
  if (status != LUA_OK) {
    ScriptError e = with_default_file(script_error_from_lua(L, status, -1), rt.entry_name());
    lua_pop(L, 1);
    return err(std::move(e));
  }
  if (!read.step) return err(ScriptError{rt.entry_name(), 0, "", read.step.error()});
  return *read.step;
}

void apply_window_config(ScriptState& state, const ScriptConfig& config) {
  const WindowSettings& w = config.window;
  state.window.world_scale = w.world_scale;
  state.window.ui_scale = w.ui_scale;
  state.window.ui_user_scale = w.ui_user_scale;
  state.window.ui_user_scale_configured = w.ui_user_scale;
}

StateHandle new_game_state(const ScriptConfig& config, const SharedEntries& image,
                           const std::shared_ptr<FontState>& fonts) {
  StateHandle state = new_script_state(config.entry);
  state->draw.fonts = fonts;
  state->game_dir = config.game_dir;
  state->image = image;
  const WindowSettings& w = config.window;
  state->window.view_size = {static_cast<float>(w.width), static_cast<float>(w.height)};
  state->window.pause_when_unfocused = w.pause_when_unfocused;
  state->window.max_fps = w.max_fps;
  state->window.project_quality = w.quality ? render::to_byte(*w.quality) : render::no_quality_tier;
  state->time.seed = config.seed;
  set_display_settings(w.fullscreen, w.vsync);
  apply_window_config(*state, config);
  return state;
}

Result<LoadedGame, std::vector<LoadError>> load_game(const ScriptConfig& config, const SharedEntries& image,
                                                      const std::shared_ptr<FontState>& fonts) {
  using Errors = std::vector<LoadError>;
  std::string source;
  std::span<const uint8_t> chunk;
  if (image) {
    auto entry = image_entry_source(*image, config.entry);
    if (!entry) return err(Errors{ScriptError{config.entry, 0, "", entry.error()}});
    chunk = *entry;
  } else {
    auto compiled = compile_source(config);
    if (!compiled) return err(std::move(compiled).error());
    source = std::move(*compiled);
    chunk = std::span(reinterpret_cast<const uint8_t*>(source.data()), source.size());
  }

  StateHandle state = new_game_state(config, image, fonts);
  auto rt = new_script_runtime(config.entry, state);
  if (!rt) return err(Errors{rt.error()});
  install_run_limit(RunLimit{config.max_seconds, config.max_frames});
  auto ran = image ? load_compiled_entry(**rt, chunk, config.entry) : load_text_entry(**rt, chunk, config.entry);
  if (!ran) return err(Errors{ran.error()});
  auto step = game_fixed_step(**rt);
  if (!step) return err(Errors{step.error()});
  state->time.clock = FixedClock::with_step(*step);
  return LoadedGame{std::move(*rt), std::move(state)};
}

void start_game(ScriptPlugin& plugin) {
  if (!plugin.config) {
    QLOG(Warn, "script", "[script] no game configured ({} unset and configure() not called); idle", "QUARLO_SCRIPT_DIR");
    return;
  }
  ScriptConfig config = *plugin.config;
  auto loaded = plugin.test_runner ? start_test_mode(config, *plugin.test_runner, plugin.fonts)
                                   : load_game(config, plugin.image, plugin.fonts);
  if (!loaded) {
    const std::vector<LoadError>& errors = loaded.error();
    for (const LoadError& e : errors) QLOG(Error, "script", "{}", to_string(e));
    plugin.last_error = errors.empty() ? std::string() : to_string(errors.front());
    plugin.running = false;
    // A signal that came while the game loaded ended the load as it ends a frame: the run ends as a
    // quit does, and the game did not fail to load.
    if (std::string_view signal = stop_signal_name(stop_raised()); !signal.empty() && !plugin.test_runner) {
      QLOG(Info, "script", "[script] {} ended the run while the game loaded", signal);
      return;
    }
    if (plugin.test_runner) {
      QLOG(Error, "script", "[script] the test file did not load; none of its tests ran");
      plugin.test_runner->start_error = plugin.last_error;
    } else {
      QLOG(Error, "script", "[script] load failed; the game stays idle");
    }
    return;
  }
  plugin.runtime = std::move(loaded->runtime);
  plugin.state = std::move(loaded->state);
  plugin.running = true;
  QLOG(Info, "script", "[script] loaded {}", entry_path_text(config));
  if (plugin.test_runner || plugin.play) return;
  // A play file that does not load fails the run as one that raises does; the game runs on undriven.
  auto play = load_play_file(config.game_dir, *plugin.runtime, plugin.state);
  if (play) plugin.play = std::move(*play);
  else count_script_error(plugin, to_string(play.error()));
}

void count_script_error(ScriptPlugin& plugin, std::string text) {
  plugin.error_count += 1;
  count_runtime_error();
  if (plugin.first_error) plugin.first_error->since += 1;
  else plugin.first_error = FirstError{text, 0};
  plugin.last_error = std::move(text);
}

void report_script_error(ScriptPlugin& plugin, const ScriptError& e) {
  std::string text = to_string(e);
  if (!plugin.logged_errors.contains(text)) {
    if (plugin.logged_errors.size() < kMaxLoggedErrorTexts) {
      plugin.logged_errors.insert(text);
      QLOG(Error, "script", "{}", text);
    } else if (!plugin.logged_errors_full) {
      plugin.logged_errors_full = true;
      QLOG(Warn, "script", "[script] more than {} distinct error texts; new ones are counted, not logged",
           kMaxLoggedErrorTexts);
    }
  }
  count_script_error(plugin, std::move(text));
}

}  // namespace quarlo::script
