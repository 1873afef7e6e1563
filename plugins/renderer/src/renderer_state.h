// renderer_state.h: the renderer plugin's state for the whole run, its hooks and the early
// application of texture and mesh requests published in the frame being drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batcher.h"
#include "mesh_store.h"
#include "recording.h"
#include "quarlo/core/events.h"
#include "texture_cache.h"

namespace quarlo {
class PluginContext;
}

namespace quarlo::renderer {

// Invariant: early_applied holds only messages still waiting in the bus queue; each leaves it when
// delivered to the bus handler or, at the next update hook, when it is no longer queued.
struct RendererState {
  static constexpr std::string_view kStateTypeName = "quarlo_plugin_renderer::RendererState";

  std::optional<Recording> recording;  // the open video recording; at most one a run
  TextureCache textures;
  MeshStore meshes;
  std::vector<BusEvent> early_applied;  // applied by the update hook, delivery still to come
  std::optional<Batcher> gpu;           // the 2D batcher's GPU state, made on first need
  std::optional<std::string> pending_screenshot;  // where the next drawn frame is saved; a newer request replaces it
  uint64_t max_quads = 0;      // most sprite commands in one frame
  uint64_t max_ui_quads = 0;   // most UI rectangle commands in one frame
  uint64_t max_shadows = 0;    // most UI shadow commands in one frame
  uint32_t frames = 0;         // update hooks run
  uint8_t current_tier = 255;  // tier of the latest 3D frame; 255 none
  uint8_t reported_tier = 255; // tier last published in renderer.quality; 255 none

  static void init(PluginContext& ctx);
  static void on_load(PluginContext& ctx);
  static void on_event(void* data, const BusEvent& event);
  static void update(PluginContext& ctx, float dt);
  static void shutdown(PluginContext& ctx);
};

// The five kinds the update hook applies before their delivery.
bool is_early_kind(std::string_view kind);
// Same message: the same shared block, not equal bytes.
bool same_message(const BusEvent& a, const BusEvent& b);
// Reads the bus queue without changing it; keeps in `early_applied` what is still queued and answers
// the queued early requests not applied yet (now added to it), in queue order.
std::vector<BusEvent> apply_early_requests(std::vector<BusEvent>& early_applied, const Bus& bus);
// Hands a texture or mesh message to its store.
void dispatch_request(PluginContext& ctx, const BusEvent& event);

}  // namespace quarlo::renderer
