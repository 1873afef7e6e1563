// The renderer plugin's hooks on a bus whose queue stands for one frame: early application by message
// identity, the counters and the shutdown line, the descriptor.
#include <gtest/gtest.h>

#include "quarlo/core/asset_codec.h"
#include "quarlo/core/plugin.h"
#include "quarlo/core/texture_codec.h"
#include "quarlo/log/log.h"
#include "quarlo/render/mesh_payload.h"
#include "quarlo/render/render_frame.h"
#include "quarlo/renderer/renderer_plugin.h"
#include "renderer_state.h"

namespace quarlo::renderer {
namespace {

// Runs the renderer plugin through its function table, with the bus queue standing for one frame.
// The constructor plays the host: it fills the table, creates the state, calls init and on_load,
// and subscribes a second listener that keeps the answers. During update, queued create requests
// are applied ahead of their delivery and remembered; the dispatch that follows delivers the same
// messages, which must not take effect twice. Destroy requests wait for that dispatch, so
// something made and destroyed within one frame can still be drawn in it.
struct Plugin {
  std::shared_ptr<Bus> bus = std::make_shared<Bus>();
  PluginContext ctx{1, bus};
  PluginApi api;
  std::vector<BusEvent> answers;

  Plugin() {
    renderer_plugin_api(api);
    // The state goes into the context before init and on_load, because the hooks find it there.
    ctx.set_state(api.new_state());
    api.init(ctx);
    api.on_load(ctx);
    // Captures nothing, so it can serve as a plain callback that gets the object through its data
    // pointer. The bus keeps that pointer, so a Plugin must not be copied or moved after
    // construction.
    auto keep = [](void* d, const BusEvent& e) { static_cast<Plugin*>(d)->answers.push_back(e); };
    bus->subscribe(9, "renderer.texture_created", keep, this);
    bus->subscribe(9, "renderer.mesh_created", keep, this);
    bus->subscribe(9, "renderer.texture_ready", keep, this);
  }
  RendererState& state() { return ctx.state<RendererState>(); }
  size_t answered(std::string_view kind) const {
    return static_cast<size_t>(std::count_if(answers.begin(), answers.end(), [&](const BusEvent& e) { return e.is(kind); }));
  }
};

std::vector<uint8_t> pixels_request(uint64_t tag) {
  // 2 x 2 pixels of 4 bytes are the 16 bytes given here.
  std::vector<uint8_t> payload, px(16, 200);
  encode_create_texture(tag, 2, 2, px, TextureFilter::Nearest, false, payload);
  return payload;
}

std::vector<uint8_t> mesh_request() {
  // The index bytes are 0, 1 and 2 as little-endian 32-bit numbers: one triangle over 96 zero
  // bytes of vertex data.
  std::vector<uint8_t> v(96, 0), i = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, payload;
  render::encode_create_mesh({5, v, i, {{0, 3, 0}}, {}}, payload);
  return payload;
}

TEST(RendererPlugin, Descriptor) {
  PluginApi api;
  renderer_plugin_api(api);
  EXPECT_EQ(api.name, "renderer");
  EXPECT_EQ(api.state_size, sizeof(RendererState));
  EXPECT_EQ(api.option_word(), 0x040800C4u);
  EXPECT_EQ(api.api_version, 2u);
  // Hooks the plugin does not use must stay empty, as the next check shows for pre_update and
  // fixed_update.
  EXPECT_TRUE(api.on_unload && api.init && api.update && api.shutdown && api.on_event && api.on_load);
  EXPECT_FALSE(api.pre_update || api.fixed_update);
  EXPECT_EQ(type_name<RendererState>(), "quarlo_plugin_renderer::RendererState");
  Plugin p;
  // The renderer's own 12 subscriptions, plus the 3 made by the Plugin constructor.
  EXPECT_EQ(p.bus->subscription_count(), 12u + 3u);
}

TEST(RendererPlugin, EarlyApplicationByIdentity) {
  struct Case {
    const char* name;
    std::function<void(Plugin&)> frame;       // what earlier plugins publish in the frame
    std::function<void(Plugin&)> after_update;  // checks before the dispatch point
    std::function<void(Plugin&)> after_dispatch;
  } cases[] = {
      {"identical_requests_both_applied",
       [](Plugin& p) {
         // Both requests have the same bytes and the same tag. Comparing contents would take the
         // second for a repeat, so the early list has to tell messages apart by identity.
         std::vector<uint8_t> same = pixels_request(7);
         p.bus->publish("renderer.create_texture", same);
         p.bus->publish("renderer.create_texture", same);
       },
       [](Plugin& p) {
         // No dispatch has happened yet, so both textures come from update alone.
         EXPECT_EQ(p.state().textures.live_count(), 2u);
         EXPECT_EQ(p.state().early_applied.size(), 2u);
       },
       [](Plugin& p) {
         EXPECT_EQ(p.state().textures.live_count(), 2u) << "delivery applies nothing twice";
         EXPECT_EQ(p.answered("renderer.texture_created"), 2u);
         EXPECT_TRUE(p.state().early_applied.empty());
       }},
      {"mesh_created_and_destroyed_in_one_frame",
       [](Plugin& p) {
         p.bus->publish("renderer.create_mesh", mesh_request());
         // Names slot 0 with generation 1, which the first mesh will get. The destroy can
         // therefore be queued before the answer that reports the handle.
         p.bus->publish("renderer.destroy_mesh", render::encode_destroy_mesh(0, 1));
       },
       [](Plugin& p) { EXPECT_EQ(p.state().meshes.live_count(), 1u) << "drawn in this frame"; },
       [](Plugin& p) {
         // The destroy took effect at delivery, and the creation was still answered exactly once.
         EXPECT_EQ(p.state().meshes.live_count(), 0u);
         EXPECT_EQ(p.answered("renderer.mesh_created"), 1u);
       }},
      {"texture_created_and_destroyed_in_one_frame",
       [](Plugin& p) {
         std::vector<uint8_t> destroy;
         encode_destroy_texture(DestroyTexture{{0, 1}}, destroy);
         p.bus->publish("renderer.create_texture", pixels_request(7));
         p.bus->publish("renderer.destroy_texture", destroy);
       },
       [](Plugin& p) { EXPECT_TRUE(p.state().textures.contains({0, 1})) << "drawn in this frame"; },
       [](Plugin& p) {
         EXPECT_EQ(p.state().textures.live_count(), 0u);
         // No update runs between this publish and the dispatch, so the request takes the ordinary
         // way and is applied on delivery.
         p.bus->publish("renderer.create_texture", pixels_request(8));
         p.bus->dispatch();
         // Slot 0 is used again with its generation raised from 1 to 2, so the old handle {0, 1}
         // no longer finds anything.
         EXPECT_TRUE(p.state().textures.contains({0, 2})) << "the freed slot serves the next texture";
         EXPECT_FALSE(p.state().textures.contains({0, 1}));
       }},
      {"assets_loaded_never_early",
       [](Plugin& p) {
         // The image bytes are left empty. Even so, the asset must get one texture_ready answer,
         // and not before delivery.
         std::vector<uint8_t> payload, png;
         encode_asset_loaded({false, {1, 1}, 1, AssetKind::Image, "a.png", png}, payload);
         p.bus->publish("assets.loaded", payload);
       },
       [](Plugin& p) { EXPECT_EQ(p.answered("renderer.texture_ready"), 0u); },
       [](Plugin& p) { EXPECT_EQ(p.answered("renderer.texture_ready"), 1u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plugin p;
    c.frame(p);
    // The update has to run while the requests are still queued; after a dispatch there would be
    // nothing left to apply early.
    p.api.update(p.ctx, 1.0f / 60);
    c.after_update(p);
    p.bus->dispatch();  // delivers the frame's requests, then the update's answers come next time
    p.bus->dispatch();
    c.after_dispatch(p);
  }
}

TEST(RendererPlugin, EarlyListForgetsWhatLeftTheQueue) {
  Bus bus;
  std::vector<BusEvent> applied;
  bus.publish("renderer.create_texture", pixels_request(1));
  bus.publish("renderer.destroy_mesh", render::encode_destroy_mesh(0, 1));
  // Two messages are queued and one is taken: the create. The destroy is left for delivery.
  EXPECT_EQ(apply_early_requests(applied, bus).size(), 1u);
  EXPECT_EQ(apply_early_requests(applied, bus).size(), 0u) << "already applied";
  bus.dispatch();  // nobody subscribed: the message left the queue without reaching the renderer
  bus.publish("renderer.create_texture", pixels_request(2));
  EXPECT_EQ(apply_early_requests(applied, bus).size(), 1u);
  // The entry for the first create is gone because its message is no longer queued, leaving 1
  // instead of 2. Without this the list would grow for as long as the renderer runs.
  EXPECT_EQ(applied.size(), 1u);
}

TEST(RendererPlugin, ShutdownLineCountsFramesAndMaxima) {
  Plugin p;
  render::RenderFrame frame;
  p.ctx.set_frame(&frame);
  // The peak is in the middle, so the expected 50 can be neither the last count, 20, nor the sum,
  // 80.
  for (int n : {10, 50, 20}) {
    // The context keeps a pointer to this one frame, so it is emptied for reuse; otherwise the
    // sprites would add up.
    frame.reset();
    for (int i = 0; i < n; ++i) frame.push_sprite(0, 0, 0, 0, 1, 1, {});
    p.api.update(p.ctx, 1.0f / 60);
  }
  // Delivered without another update, so the mesh is counted as resident while the frame count
  // stays at 3.
  p.bus->publish("renderer.create_mesh", mesh_request());
  p.bus->dispatch();
  log::ScopedCapture capture;
  // Unloading comes before shutdown, and the capture spans both calls.
  p.api.on_unload(p.ctx);
  p.api.shutdown(p.ctx);
  EXPECT_TRUE(capture.contains(
      "[renderer] shutdown (3 frames, 50 max quads, 0 max ui quads, 0 max shadows, 0 textures, 1 meshes resident)"))
      << (capture.messages().empty() ? "" : capture.messages().back());
}

}  // namespace
}  // namespace quarlo::renderer
