// renderer_plugin.h: the renderer plugin's entry function, last of the player's plugin list.
#pragma once

namespace quarlo {
struct PluginApi;
}

namespace quarlo::renderer {

// Fills the "renderer" descriptor: init, update, shutdown, on_event, on_load (12 subscriptions), an
// empty on_unload.
void renderer_plugin_api(PluginApi& api);

}  // namespace quarlo::renderer
