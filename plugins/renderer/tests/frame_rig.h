// frame_rig.h: the renderer plugin on the offscreen GPU with a frame record, as the host runs it: each
// `draw` is one update hook, after which the surface texture can be read back and then presented.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/payloads/renderer_messages.h"
#include "quarlo/render/offscreen_slot.h"
#include "quarlo/render/render_frame.h"
#include "quarlo/renderer/renderer_plugin.h"
#include "renderer_state.h"

namespace quarlo::renderer::testing {

using Rgba8 = std::array<uint8_t, 4>;

struct FrameRig {
  std::unique_ptr<render::OffscreenSlot> offscreen;
  std::shared_ptr<Bus> bus = std::make_shared<Bus>();
  PluginContext ctx{1, bus};
  PluginApi api;
  render::RenderFrame frame;
  std::vector<ScreenshotDone> done;
  std::vector<TextureCreated> created;
  uint32_t width, height;

  FrameRig(uint32_t w, uint32_t h) : width(w), height(h) {
    auto made = render::make_offscreen_slot(w, h);
    QUARLO_CHECK(made.ok(), "the offscreen GPU is needed by the frame tests");
    offscreen = std::move(*made);
    renderer_plugin_api(api);
    ctx.set_state(api.new_state());
    ctx.set_surface_slot(&offscreen->slot);
    ctx.set_frame(&frame);
    api.init(ctx);
    api.on_load(ctx);
    bus->subscribe(9, ScreenshotDone::kKind, [](void* d, const BusEvent& e) {
      static_cast<FrameRig*>(d)->done.push_back(*decode_screenshot_done(e.payload()));
    }, this);
    bus->subscribe(9, "renderer.texture_created", [](void* d, const BusEvent& e) {
      static_cast<FrameRig*>(d)->created.push_back(*decode_texture_created(e));
    }, this);
  }
  ~FrameRig() { api.shutdown(ctx); }

  RendererState& state() { return ctx.state<RendererState>(); }
  gpu::Device& device() { return *offscreen->state->device->device(); }
  // One update hook, then a dispatch point delivering what it published.
  void draw() {
    api.update(ctx, 1.0f / 60);
    bus->dispatch();
  }
  void present() { offscreen->state->present(); }

  // The surface texture acquired by the last drawn frame, as tight RGBA8 rows from the top.
  std::vector<uint8_t> pixels() {
    EXPECT_TRUE(offscreen->state->frame_texture.has_value()) << "no frame was drawn";
    if (!offscreen->state->frame_texture) return {};
    return read_texture(offscreen->state->frame_texture->texture);
  }
  std::vector<uint8_t> read_texture(const gpu::TextureRef& t) {
    uint32_t w = t->desc.width, h = t->desc.height, pitch = (w * 4 + 255) / 256 * 256;
    gpu::BufferRef b = device().create_buffer(
        {"test.readback", uint64_t{pitch} * h, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    gpu::CommandEncoder e = device().create_command_encoder("test.copy");
    e.copy_texture_to_buffer({t, 0, 0, 0}, b, {0, pitch, h}, {w, h});
    device().submit({e.finish()});
    device().map_read_async(b, 0, b->desc.size, [](gpu::MapStatus) {});
    device().poll(true);
    std::vector<uint8_t> tight;
    for (uint32_t y = 0; y < h; ++y)
      tight.insert(tight.end(), b->mapped.begin() + y * pitch, b->mapped.begin() + y * pitch + w * 4);
    b->unmap();
    return tight;
  }
  Rgba8 at(const std::vector<uint8_t>& px, uint32_t x, uint32_t y) const {
    const uint8_t* p = px.data() + (size_t{y} * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

// A plain white-texture sprite in device pixels.
inline void push_rect(render::RenderFrame& f, float x, float y, float w, float h, Rgba8 tint, uint8_t additive = 0) {
  render::SpriteParams p;
  p.tint = tint;
  p.transformed = 1;
  p.additive = additive;
  f.push_sprite(0, 0, x, y, w, h, p);
}

}  // namespace quarlo::renderer::testing
