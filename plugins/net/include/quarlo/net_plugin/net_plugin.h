// net_plugin.h: the network plugin's entry function, third of the player's plugin list.
#pragma once

#include "quarlo/net_plugin/launch.h"

namespace quarlo {
struct PluginApi;
}

namespace quarlo::net_plugin {

// Fills the "net" descriptor: init, pre_update, update, shutdown and on_load; option word 0x010C0000.
void net_plugin_api(PluginApi& api);

}  // namespace quarlo::net_plugin
