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

// A view of size x size in a window of that size.
inline WindowSettings square_view(uint32_t size) {
  WindowSettings w;
  w.width = w.height = size;
  return w;
}

struct ScriptRig {
  log::ScopedCapture log;
  FrameRig rig;
  uint32_t size;  // the window's width: the row length of its pixels
  std::filesystem::path dir;
  PluginContext ctx{2, rig.bus};
  PluginApi api;

  // `game` becomes main.lua of a fresh folder named after `name`, run in a size x size window.
  ScriptRig(const std::string& game, const std::string& name, uint32_t window_size)
      : ScriptRig(game, name, window_size, window_size, square_view(window_size)) {}
  // The same in a width x height window, with the project's [window] settings `window`.
  ScriptRig(const std::string& game, const std::string& name, uint32_t width, uint32_t height,
            const WindowSettings& window)
      : rig(width, height),
        size(width),
        dir(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "main.lua") << game;
    script::ScriptConfig config(dir);
    config.entry = "main.lua";
    config.window = window;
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
