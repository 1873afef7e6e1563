// lib.cpp: the script plugin's descriptor and its init, on-load and shutdown hooks.
#include "quarlo/script/script_plugin.h"

#include "bus_flow.h"
#include "error_overlay.h"
#include "fonts/font_hooks.h"
#include "load.h"
#include "plugin_state.h"
#include "quarlo/core/plugin.h"
#include "quarlo/core/stop_flag.h"
#include "quarlo/log/log.h"
#include "script_frame.h"

namespace quarlo::script {
namespace {

void script_init(PluginContext& ctx) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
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
  if (!p.runtime) start_game(p);
  flush_engine_messages(ctx);
  p.subscribed_kinds.clear();
  sync_event_subscriptions(ctx);
}

void script_shutdown(PluginContext& ctx) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  if (p.runtime) {
    auto unloaded = call_game_callback(*p.runtime, "unload");
    if (!unloaded) report_script_error(p, unloaded.error());
  }
  disarm_stop_deadline(StopCause::RunTimeLimit);  // it held through Game.unload; the run is over
  flush_engine_messages(ctx);
  QLOG(Info, "script", "[script] shutdown: {}, {} runtime errors", p.running ? "Running" : "Idle", p.error_count);
}

}  // namespace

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
