// renderer_plugin.cpp: the "renderer" descriptor over RendererState.
#include "quarlo/renderer/renderer_plugin.h"

#include "quarlo/core/plugin.h"
#include "renderer_state.h"

namespace quarlo::renderer {

void renderer_plugin_api(PluginApi& api) {
  api.name = "renderer";
  api.state_size = sizeof(RendererState);
  api.init = &RendererState::init;
  api.pre_update = nullptr;
  api.fixed_update = nullptr;
  api.update = &RendererState::update;
  api.shutdown = &RendererState::shutdown;
  api.on_event = &RendererState::on_event;
  api.on_load = &RendererState::on_load;
  api.on_unload = [](PluginContext&) {};
  api.new_state = [] { return PluginState::make<RendererState>(); };
  api.api_version = kPluginApiVersion;
  api.flags = 0x00C4;
  api.update_policy = 8;
  api.tag = 4;
}

}  // namespace quarlo::renderer
