// script_rig.h: a game run by the script plugin in front of the renderer on the offscreen GPU. The two
// share one bus and one frame record, and the script updates first, as in the host.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "frame_rig.h"
#include "quarlo/log/log.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"

namespace quarlo::renderer::testing {

struct ScriptRig {
  log::ScopedCapture log;
  FrameRig rig;
  std::filesystem::path dir;
  PluginContext ctx{2, rig.bus};
  PluginApi api;

  // Writes `game` as main.lua in a folder named from `tag` and loads it in a window of w x h.
  ScriptRig(const std::string& game, uint32_t w, uint32_t h, const char* tag)
      : rig(w, h), dir(std::filesystem::temp_directory_path() / (std::string(tag) + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "main.lua") << game;
    script::ScriptConfig config(dir);
    config.entry = "main.lua";
    config.window.width = w;
    config.window.height = h;
    script::configure(config);
    script::script_plugin_desc(api);
    ctx.set_state(api.new_state());
    ctx.set_surface_slot(&rig.offscreen->slot);
    ctx.set_frame(&rig.frame);
    api.init(ctx);
    api.on_load(ctx);
  }
  ~ScriptRig() {
    api.shutdown(ctx);
    std::filesystem::remove_all(dir);
  }
  // One host frame: dispatch, the script's update, the renderer's update.
  std::vector<uint8_t> frame() {
    rig.frame.reset();
    rig.bus->dispatch();
    api.pre_update(ctx, 1.0f / 60);
    api.update(ctx, 1.0f / 60);
    rig.draw();
    return rig.pixels();
  }
  Rgba8 at(const std::vector<uint8_t>& px, uint32_t x, uint32_t y) const {
    const uint8_t* p = &px[(y * rig.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

}  // namespace quarlo::renderer::testing
