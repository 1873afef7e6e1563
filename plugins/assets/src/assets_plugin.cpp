// assets_plugin.cpp: the "assets" descriptor and its hooks over AssetsState.
#include "quarlo/assets/assets_plugin.h"

#include "quarlo/assets/assets_state.h"
#include "quarlo/core/asset_codec.h"
#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"

namespace quarlo::assets {

namespace {

constexpr std::string_view kTarget = "quarlo_plugin_assets::plugin";

PluginState new_state() { return PluginState::make<AssetsState>(); }

void init(PluginContext& ctx) {
  AssetsState& s = ctx.state<AssetsState>();
  s.bus = ctx.bus_handle();
  s.packed = take_packed_files();
  // A packed game reaches the disk only beside its image; a game directory only inside itself.
  std::optional<std::filesystem::path> game_dir = take_game_dir();
  s.disk_root = s.packed ? std::optional(s.packed->disk_root()) : game_dir;
  if (s.packed)
    QLOG(Info, kTarget, "[assets] init: registry ready, serving a packed game's files");
  else
    QLOG(Info, kTarget, "[assets] init: registry ready");
}

void on_request(void* data, const BusEvent& event) {
  PluginContext::from(data).state<AssetsState>().on_load_request(event);
}

void on_load(PluginContext& ctx) {
  QLOG(Info, kTarget, "[assets] on_load: reload #{}, {} assets resident", ctx.reload_count,
       ctx.state<AssetsState>().resident());
  ctx.subscribe(kAssetsLoadRequest, &on_request);
}

void update(PluginContext& ctx, float dt) { ctx.state<AssetsState>().poll_changes(dt); }

void on_unload(PluginContext& ctx) {
  QLOG(Info, kTarget, "[assets] on_unload: {} assets resident", ctx.state<AssetsState>().resident());
}

void shutdown(PluginContext& ctx) {
  QLOG(Info, kTarget, "[assets] shutdown: {} assets still resident", ctx.state<AssetsState>().resident());
}

}  // namespace

void assets_plugin_api(PluginApi& api) {
  api.name = "assets";
  api.state_size = sizeof(AssetsState);
  api.new_state = &new_state;
  api.init = &init;
  api.update = &update;
  api.shutdown = &shutdown;
  api.on_load = &on_load;
  api.on_unload = &on_unload;
  api.api_version = kPluginApiVersion;
  api.flags = 0x000C;
  api.update_policy = kUpdatePolicyPerFrame;  // the change poll counts frame time
  api.tag = 1;
}

}  // namespace quarlo::assets
