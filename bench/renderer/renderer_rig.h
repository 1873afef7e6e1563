// renderer_rig.h: the renderer plugin on the offscreen device (llvmpipe) with a frame record, as the
// host runs it, for the renderer benchmarks: each draw is one update hook, waited for to the device
// going idle, then presented.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"
#include "quarlo/render/offscreen_slot.h"
#include "quarlo/render/render_frame.h"
#include "quarlo/renderer/renderer_plugin.h"

namespace quarlo::bench {

struct RendererRig {
  std::unique_ptr<render::OffscreenSlot> offscreen;
  std::shared_ptr<Bus> bus = std::make_shared<Bus>();
  PluginContext ctx{1, bus};
  PluginApi api;
  render::RenderFrame frame;

  // False, with the benchmark skipped, when there is no offscreen device.
  bool make(benchmark::State& state, uint32_t width, uint32_t height) {
    log::set_filter(log::Filter::parse("warn"));
    auto made = render::make_offscreen_slot(width, height);
    if (!made) {
      state.SkipWithError(made.error().c_str());
      return false;
    }
    offscreen = std::move(*made);
    renderer::renderer_plugin_api(api);
    ctx.set_state(api.new_state());
    ctx.set_surface_slot(&offscreen->slot);
    ctx.set_frame(&frame);
    api.init(ctx);
    api.on_load(ctx);
    return true;
  }
  void draw() {
    api.update(ctx, 1.0f / 60);
    offscreen->state->device->wait_idle();
    offscreen->state->present();
    bus->dispatch();
  }
};

}  // namespace quarlo::bench
