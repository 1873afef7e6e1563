// reload.cpp: the hot-reload switch, the poll, and the reload of an edited game directory.
//
// A reload is synchronous inside one update, before the frame's callbacks. The new version is built
// completely (compiled, new state, new Lua state, entry chunk) before the old one hears of it; only
// then does the old Game.unload run, Game.state cross (carry_state.cpp) and the new Game.load run.
// Only Game.state crosses: the old version's pending async tasks go with its Lua state. The new version's
// network session is a new one too, going on at the old one's tick; a running session's peers get its
// replicated tables resent whole. A session the old version hosted, served or joined goes on: the new
// version's start, or its host or join asking the same, re-announces it rather than opening another, and
// a new version whose Game.load asked for none gets it started after its load.
#include "reload.h"

#include <fmt/format.h>

#include "carry_state.h"
#include "fixed.h"
#include "load.h"
#include "ns/assets/assets.h"
#include "ns/net/net_session.h"
#include "plugin_state.h"
#include "quarlo/core/check.h"
#include "quarlo/log/log.h"
#include "quarlo/script/script_plugin.h"
#include "run_limit.h"
#include "teal.h"

namespace quarlo::script {
namespace {

// Written by set_hot_reload_allowed (the player keeps it off, before the host); read by start_reload_watcher.
thread_local bool t_hot_reload_allowed = false;

std::span<const uint8_t> text_bytes(std::string_view text) {
  return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

template <class T>
void append_all(std::vector<T>& to, std::vector<T>& from) {
  std::vector<T> fresh = std::exchange(to, std::move(from));
  from.clear();
  to.insert(to.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
}

// "player.tl", or "player.tl and 2 more files": what the watcher saw change, named from the game
// directory; the entry when nothing was seen (a reload asked for without the watcher).
std::string changed_text(const ReloadWatcher& w, const ScriptConfig& config) {
  if (w.changed.empty()) return config.entry;
  std::filesystem::path first = w.changed.front().lexically_relative(w.dir);
  std::string name = first.empty() ? w.changed.front().generic_string() : first.generic_string();
  size_t more = w.changed.size() - 1;
  if (more == 0) return name;
  return fmt::format("{} and {} more file{}", name, more, more == 1 ? "" : "s");
}

}  // namespace

void set_hot_reload_allowed(bool allowed) { t_hot_reload_allowed = allowed; }

ReloadWatcher start_reload_watcher(const ScriptConfig& config) {
  if (!t_hot_reload_allowed) return ReloadWatcher{};
  QLOG(Info, "script", "[script] hot reload: watching {} (*.tl, *.lua)", config.game_dir.string());
  return ReloadWatcher::watching(config.game_dir, config.entry);
}

void poll_hot_reload(ScriptPlugin& plugin, float dt) {
  if (plugin.watcher.tick(dt)) hot_reload(plugin);
}

StateHandle reload_state(const ScriptState& old, const ScriptConfig& config) {
  StateHandle fresh = new_game_state(config, old.image, old.draw.fonts);  // the same fonts and atlas
  ScriptState& n = *fresh;
  n.game_dir = old.game_dir;
  n.ui.handle = old.ui.handle;  // focus, ids, animations and the theme carry over
  n.input.state.set_gamepads(old.input.state.gamepads());
  n.input.state.mouse() = old.input.state.mouse();
  n.input.pointer = old.input.pointer;
  n.time.frame_number = old.time.frame_number;
  n.time.elapsed = old.time.elapsed;
  n.time.seed = old.time.seed;
  n.window.surface_pixels = old.window.surface_pixels;
  n.window.view_size = old.window.view_size;
  n.window.scale_factor = old.window.scale_factor;
  n.window.ui_user_scale = old.window.ui_user_scale;
  n.window.ui_user_scale_configured = old.window.ui_user_scale_configured;
  n.window.ui_scale = old.window.ui_scale;
  n.window.world_scale = old.window.world_scale;
  n.window.unfocused = old.window.unfocused;
  n.window.title = old.window.title;
  n.draw.last_clear = old.draw.last_clear;
  n.assets = old.assets;
  n.released_assets = old.released_assets;
  return fresh;
}

Result<NewVersion, ScriptError> reload_new_version(const StateHandle& old_state, const NetSessionHandle& old_session,
                                                   const ScriptConfig& config, std::string_view lua_text) {
  StateHandle state = reload_state(*old_state, config);
  auto rt = new_script_runtime(config.entry, state);
  if (!rt) return err(std::move(rt).error());
  if (NetSessionHandle session = net_state_of((*rt)->lua())) {
    auto s = session->write();
    if (old_session) continue_session(*old_session->read(), *s);
    else s->replaced = true;
  }
  install_run_limit(RunLimit{config.max_seconds, config.max_frames});
  auto ran = run_entry_chunk(**rt, text_bytes(lua_text), false, config.entry);
  if (!ran) return err(std::move(ran).error());
  return NewVersion{std::move(*rt), std::move(state)};
}

void carry_message_queue(ScriptState& old_state, ScriptState& new_state) {
  append_all(new_state.engine_messages, old_state.engine_messages);
  append_all(new_state.events.queued, old_state.events.queued);
}

void report_reload_failure(ScriptPlugin& plugin, const std::vector<LoadError>& errors) {
  for (const LoadError& e : errors) QLOG(Error, "script", "{}", to_string(e));
  plugin.last_error = errors.empty() ? std::string() : to_string(errors.front());
  plugin.reload_failure = ReloadFailure{plugin.last_error, errors.empty() ? 0 : errors.size() - 1};
  QLOG(Error, "script", "[script] reload failed; the previous version keeps running");
}

void hot_reload(ScriptPlugin& p) {
  if (!p.config) return;
  ScriptConfig config = *p.config;
  std::unique_ptr<ScriptRuntime> old_rt = std::move(p.runtime);
  StateHandle old_state = p.state;
  if (!old_rt || !old_state) {
    old_rt.reset();
    start_game(p);
    return;
  }
  QLOG(Info, "script", "[script] {} changed; reloading", changed_text(p.watcher, config));

  // The check cache answers for every module the edit left unchanged.
  auto compiled = compile_source_cached(config);
  std::optional<NewVersion> fresh;
  if (compiled) {
    auto built = reload_new_version(old_state, net_state_of(old_rt->lua()), config, *compiled);
    if (built) fresh = std::move(*built);
    else compiled = err(std::vector<LoadError>{std::move(built).error()});
  }
  if (!fresh) {
    p.runtime = std::move(old_rt);
    report_reload_failure(p, compiled.error());
    return;
  }

  if (auto unloaded = call_game_callback(*old_rt, "unload"); !unloaded) report_script_error(p, unloaded.error());
  bool kept = false;
  if (auto carried = carry_game_state(*old_rt, *fresh->runtime, config.entry)) {
    kept = *carried;
  } else {
    p.last_error = to_string(carried.error());
    QLOG(Error, "script", "{}", p.last_error);
  }

  Result<void, ScriptError> started = {};
  if (auto loaded = call_game_callback(*fresh->runtime, "load"); !loaded) {
    started = err(std::move(loaded).error());
  } else if (auto step = game_fixed_step(*fresh->runtime); !step) {
    started = err(std::move(step).error());
  } else {
    fresh->state->time.clock = FixedClock::with_step(*step);
    if (NetSessionHandle session = net_state_of(fresh->runtime->lua())) go_on_with_session(*session->write());
  }
  if (!started) {
    p.runtime = std::move(old_rt);
    report_reload_failure(p, {std::move(started).error()});
    return;
  }

  old_rt.reset();
  release_unheld_assets(*fresh->state);  // the old version's values of them went with its Lua state
  carry_message_queue(*old_state, *fresh->state);
  p.runtime = std::move(fresh->runtime);
  p.state = std::move(fresh->state);
  p.first_error.reset();  // the new version starts with a clean slate
  p.reload_failure.reset();
  QLOG(Info, "script", "[script] reloaded {} (state kept: {})", config.entry, kept ? "yes" : "no");
}

}  // namespace quarlo::script
