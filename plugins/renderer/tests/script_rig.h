// script_rig.h: the script plugin running a game on the renderer's bus and frame record, updating
// before the renderer as in the host, for the script's drawing checked on real pixels.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "frame_rig.h"
#include "quarlo/log/log.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"

namespace quarlo::renderer::testing {

struct ScriptRig {
  log::ScopedCapture log;
  FrameRig rig;
  uint32_t size;
  std::filesystem::path dir;
  PluginContext ctx{2, rig.bus};
  PluginApi api;

  // `game` becomes main.lua of a fresh folder named after `name`, run in a size x size window.
  ScriptRig(const std::string& game, const std::string& name, uint32_t window_size)
      : rig(window_size, window_size),
        size(window_size),
        dir(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "main.lua") << game;
    script::ScriptConfig config(dir);
    config.entry = "main.lua";
    config.window.width = window_size;
    config.window.height = window_size;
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
    const uint8_t* p = &px[(y * size + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

}  // namespace quarlo::renderer::testing
