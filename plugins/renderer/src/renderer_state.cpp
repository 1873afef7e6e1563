// renderer_state.cpp: the hooks. A request published earlier in the frame is applied by the update
// hook and again seen at its delivery, where its identity in early_applied makes the bus handler skip
// it: every request is applied exactly once, and what the script creates or rewrites in a frame is in
// that frame's drawing. Identity is the message's shared block, so two publishes of equal bytes are
// two requests. The queue is only read, and the read ends before any request runs (the stores publish
// their answers).
#include "renderer_state.h"

#include <algorithm>
#include <utility>

#include "quarlo/core/asset_codec.h"
#include "quarlo/core/plugin.h"
#include "quarlo/core/clock.h"
#include "quarlo/core/texture_codec.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/record_requests.h"
#include "quarlo/payloads/renderer_messages.h"
#include "quarlo/render/render_frame.h"
#include "frame_draw.h"
#include "screenshot.h"

namespace quarlo::renderer {
namespace {

constexpr std::string_view kTarget = "quarlo_plugin_renderer";

// ORDER: the subscription order of the renderer's kinds.
constexpr std::string_view kSubscribed[] = {
    kAssetsLoaded,        "assets.changed",     kRendererCreateTexture,    "renderer.update_texture",
    "renderer.update_texture_region", "renderer.create_mesh", "renderer.update_mesh", "renderer.destroy_mesh",
    "renderer.screenshot", "renderer.record",   "renderer.record_frame", "renderer.destroy_texture",
};

bool is_mesh_kind(std::string_view kind) {
  return kind == "renderer.create_mesh" || kind == "renderer.update_mesh" || kind == "renderer.destroy_mesh";
}

bool holds(const std::vector<BusEvent>& list, const BusEvent& e) {
  return std::any_of(list.begin(), list.end(), [&](const BusEvent& x) { return same_message(x, e); });
}

}  // namespace

bool is_early_kind(std::string_view kind) {
  return kind == kRendererCreateTexture || kind == "renderer.update_texture" ||
         kind == "renderer.update_texture_region" || kind == "renderer.create_mesh" || kind == "renderer.update_mesh";
}

bool same_message(const BusEvent& a, const BusEvent& b) {
  return a.name().data() == b.name().data() && a.payload().data() == b.payload().data();
}

std::vector<BusEvent> apply_early_requests(std::vector<BusEvent>& early_applied, const Bus& bus) {
  std::vector<BusEvent> pending;
  {
    Bus::PendingView queue = bus.pending();
    for (const BusEvent& e : queue)
      if (is_early_kind(e.name())) pending.push_back(e);
  }
  std::erase_if(early_applied, [&](const BusEvent& e) { return !holds(pending, e); });
  std::vector<BusEvent> fresh;
  for (const BusEvent& e : pending)
    if (!holds(early_applied, e)) fresh.push_back(e);
  early_applied.insert(early_applied.end(), fresh.begin(), fresh.end());
  return fresh;
}

void dispatch_request(PluginContext& ctx, const BusEvent& e) {
  RendererState& s = ctx.state<RendererState>();
  if (is_mesh_kind(e.name())) {
    s.meshes.handle_event(ctx.bus(), e);
    return;
  }
  TextureEnv env{ctx.bus(), ctx.surface_slot(), s.gpu};
  s.textures.handle_event(env, e);
}

void RendererState::init(PluginContext&) {
  QLOG(Info, kTarget, "[renderer] init: 2D batcher and texture cache start empty; GPU objects are made on first need");
}

void RendererState::on_load(PluginContext& ctx) {
  for (std::string_view kind : kSubscribed) ctx.subscribe(kind, &RendererState::on_event);
}

void RendererState::on_event(void* data, const BusEvent& e) {
  PluginContext& ctx = PluginContext::from(data);
  RendererState& s = ctx.state<RendererState>();
  if (is_early_kind(e.name())) {
    auto it = std::find_if(s.early_applied.begin(), s.early_applied.end(),
                           [&](const BusEvent& x) { return same_message(x, e); });
    if (it != s.early_applied.end()) {
      *it = std::move(s.early_applied.back());
      s.early_applied.pop_back();
      return;
    }
  }
  if (e.is(RecordRequest::kKind)) {
    start_video_recording(s.recording, e.payload(), ctx.bus(), monotonic_clock().now());
    return;
  }
  if (e.is(RecordFrame::kKind)) {
    if (s.recording) s.recording->on_record_frame(e.payload(), monotonic_clock().now());
    return;
  }
  if (e.is(kRendererScreenshot)) {
    std::optional<std::string> path = decode_screenshot_request(e.payload());
    if (!path) {
      QLOG(Error, kTarget, "[renderer] screenshot: the request carried no path");
      publish_screenshot_done(ctx.bus(), std::nullopt);
      return;
    }
    s.pending_screenshot = std::move(path);
    return;
  }
  dispatch_request(ctx, e);
}

void RendererState::update(PluginContext& ctx, float) {
  RendererState& s = ctx.state<RendererState>();
  for (const BusEvent& e : apply_early_requests(s.early_applied, ctx.bus())) dispatch_request(ctx, e);
  const render::RenderFrame* frame = ctx.frame();
  uint64_t quads = frame ? frame->sprites.size() : 0, ui = frame ? frame->ui_quads.size() : 0,
           shadows = frame ? frame->ui_shadows.size() : 0;
  ++s.frames;
  s.max_quads = std::max(s.max_quads, quads);
  s.max_ui_quads = std::max(s.max_ui_quads, ui);
  s.max_shadows = std::max(s.max_shadows, shadows);
  render::SurfaceSlot* slot = ctx.surface_slot();
  std::optional<GpuContext> gpu = gpu_context(slot);
  if (!slot || !frame || !gpu) return;
  std::optional<Result<ImageSize>> shot = draw_frame(s, *slot, *frame, *gpu, s.pending_screenshot);
  if (s.recording && s.recording->failure) close_video_recording(s.recording, gpu->device, ctx.bus());
  if (s.current_tier != s.reported_tier && s.current_tier != 255) {
    s.reported_tier = s.current_tier;
    ctx.bus().publish(QualityReport::kKind, encode_quality_report({s.current_tier}));
  }
  if (!shot || !s.pending_screenshot) return;  // not drawn: a pending path waits for the next frame
  std::string path = *std::exchange(s.pending_screenshot, std::nullopt);
  if (*shot) {
    QLOG(Info, kTarget, "[renderer] screenshot: {}x{} written to {}", (*shot)->width, (*shot)->height, path);
    publish_screenshot_done(ctx.bus(), **shot);
  } else {
    QLOG(Error, kTarget, "[renderer] screenshot {} failed: {}", path, shot->error());
    publish_screenshot_done(ctx.bus(), std::nullopt);
  }
}

void RendererState::shutdown(PluginContext& ctx) {
  RendererState& s = ctx.state<RendererState>();
  std::optional<GpuContext> gpu = gpu_context(ctx.surface_slot());
  close_video_recording(s.recording, gpu ? gpu->device : nullptr, ctx.bus());
  QLOG(Info, kTarget, "[renderer] shutdown ({} frames, {} max quads, {} max ui quads, {} max shadows, {} textures, {} meshes resident)",
       s.frames, s.max_quads, s.max_ui_quads, s.max_shadows, s.textures.live_count(), s.meshes.live_count());
}

}  // namespace quarlo::renderer
