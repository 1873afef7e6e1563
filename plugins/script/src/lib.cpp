// lib.cpp: the script plugin's descriptor and its init, on-load and shutdown hooks.
#include "quarlo/script/script_plugin.h"

#include <atomic>

#include "bus_flow.h"
#include "error_overlay.h"
#include "fonts/font_hooks.h"
#include "load.h"
#include "ns/ui/ui.h"
#include "plugin_state.h"
#include "quarlo/core/plugin.h"
#include "quarlo/core/stop_flag.h"
#include "quarlo/log/log.h"
#include "run_limit.h"
#include "script_frame.h"
#include "testmode.h"

namespace quarlo::script {
namespace {

std::atomic<GameEnd> end_stage{GameEnd::Running};

void script_init(PluginContext& ctx) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  end_stage = GameEnd::Running;
  std::optional<ScriptConfig> config = take_configuration();
  if (!config) QLOG(Info, "script", "[script] init: no game configured");
  else QLOG(Info, "script", "[script] init: game {}", (config->game_dir / config->entry).string());
  p.image = take_game_image();
  if (p.image) QLOG(Info, "script", "[script] init: a packed game (its image; hot reload off)");
  p.test_runner = take_test_runner();
  start_runtime_error_count();
  if (p.test_runner) QLOG(Info, "script", "[script] init: test mode");
  if (!p.image && !p.test_runner && config) p.watcher = start_reload_watcher(*config);
  p.config = std::move(config);
  load_font_faces(ctx);
}

void script_subscribe(PluginContext& ctx) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  subscribe_font_textures(ctx);
  subscribe_handlers(ctx);
  if (!p.runtime) {
    FrameBudget budget;
    start_game(p);
  }
  if (p.runtime && p.state) ui_request_icons_at_load(*p.state, game_has_function(*p.runtime, "ui"), ctx.bus());
  flush_engine_messages(ctx);
  p.subscribed_kinds.clear();
  sync_event_subscriptions(ctx);
}

// Game.unload and the closing of the Lua state (its finalizers) are the game's last code, run under the
// stop that ended the run as a frame is: the time limit's deadline and a signal's stop stay due, a
// frame-limited run gives them one frame's budget, a test run one test's time limit. Once the state is
// closed no game code is left, so the stops end here: what follows (the renderer finishing a recording)
// is the engine's own.
void script_shutdown(PluginContext& ctx) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  {
    FrameBudget budget;
    if (p.test_runner) begin_test_mode_close(*p.test_runner);
    if (p.runtime) {
      end_stage = GameEnd::Unloading;
      auto unloaded = call_game_callback(*p.runtime, "unload");
      if (!unloaded) report_script_error(p, unloaded.error());
    }
    end_stage = GameEnd::Closing;
    flush_engine_messages(ctx);
    p.runtime.reset();
  }
  for (StopCause c : {StopCause::RunTimeLimit, StopCause::TestTimeLimit, StopCause::Terminate, StopCause::Interrupt})
    disarm_stop_deadline(c);
  QLOG(Info, "script", "[script] shutdown: {}, {} runtime errors", p.running ? "Running" : "Idle", p.error_count);
}

}  // namespace

GameEnd game_end_stage() { return end_stage; }

std::string_view game_end_words() {
  switch (game_end_stage()) {
    case GameEnd::Unloading: return "inside Game.unload";
    case GameEnd::Closing: return "after Game.unload (a finalizer did not return as the game closed)";
    case GameEnd::Running: break;
  }
  return "without Game.unload";
}

void script_plugin_desc(PluginApi& api) {
  api.name = "script";
  api.state_size = sizeof(ScriptPlugin);
  api.init = script_init;
  api.pre_update = script_pre_update;
  api.update = script_update;
  api.shutdown = script_shutdown;
  api.on_load = script_subscribe;
  api.new_state = [] { return PluginState::make<ScriptPlugin>(); };
  api.api_version = kPluginApiVersion;
  api.flags = 0x00F1;
  api.update_policy = kUpdatePolicyPerFrame;
  api.tag = 3;
}

}  // namespace quarlo::script
