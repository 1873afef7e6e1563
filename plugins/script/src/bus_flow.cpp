// bus_flow.cpp: handlers of the plugin's subscriptions and the flushes after load and every frame.
//
// Handlers run inside the host's dispatch. Each takes what it needs from the ScriptState and lets go
// of it before calling into Lua, since game code borrows the state again through the API.
#include "bus_flow.h"

#include "frame.h"
#include "ns/assets/assets.h"
#include "ns/events/events.h"
#include "ns/map/mesh_sync.h"
#include "ns/mesh/upload.h"
#include "ns/net/net_bus.h"
#include "ns/model/upload.h"
#include "ns/ui/ui.h"
#include "plugin_state.h"
#include "quarlo/core/plugin.h"
#include "quarlo/core/texture_codec.h"
#include "quarlo/payloads/audio_records.h"
#include "quarlo/payloads/platform_events.h"
#include "quarlo/payloads/renderer_messages.h"
#include "quarlo/render/mesh_payload.h"
#include "quarlo/render/surface_slot.h"
#include "run_limit.h"
#include "runtime.h"

namespace quarlo::script {
namespace {

ScriptPlugin& plugin_of(void* data) { return PluginContext::from(data).state<ScriptPlugin>(); }

std::optional<ScriptError> failure_of(Result<bool, ScriptError> r) {
  if (r) return std::nullopt;
  return std::move(r).error();
}

void report(ScriptPlugin& p, const std::optional<ScriptError>& e) {
  if (e) report_script_error(p, *e);
}

void report(ScriptPlugin& p, Result<bool, ScriptError> r) {
  if (!r) report_script_error(p, r.error());
}

// The surface's size as the platform left it in this pump (a resize is applied before its records are
// delivered): the records of this dispatch are mapped into the view the window has now, and a pointer
// at rest follows the resize at once. A test run keeps the size its test gives.
void follow_surface_slot(void* data, ScriptPlugin& p) {
  const render::SurfaceSlot* slot = PluginContext::from(data).surface_slot();
  if (p.test_runner || !slot || !slot->has_surface()) return;
  set_surface_pixels(*p.state, {static_cast<float>(slot->width), static_cast<float>(slot->height)});
}

void on_input_event(void* data, const BusEvent& event) {
  ScriptPlugin& p = plugin_of(data);
  if (!p.runtime || !p.state) return;
  follow_surface_slot(data, p);
  ui_on_platform_event(*p.state, event);  // first: the UI sees the key in this iteration's UI frame
  std::optional<InputEvent> input = intake_input_message(*p.state, event);
  std::optional<InputEvent> device = device_switch_event(*p.state);
  std::optional<ScriptError> input_error, device_error;
  if (input) input_error = failure_of(call_game_callback(*p.runtime, "input", &*input));
  if (device) device_error = failure_of(call_game_callback(*p.runtime, "input", &*device));
  report(p, input_error);
  report(p, device_error);
}

void on_platform_text(void* data, const BusEvent& event) {
  ScriptPlugin& p = plugin_of(data);
  if (!p.runtime) return;
  std::optional<std::string> text = decode_platform_text(event);
  if (!text) return;
  if (p.state) ui_on_text(*p.state, *text);
  report(p, call_game_callback(*p.runtime, "text", std::string_view(*text)));
}

void on_platform_window(void* data, const BusEvent& event) {
  ScriptPlugin& p = plugin_of(data);
  if (!p.runtime || !p.state) return;
  follow_surface_slot(data, p);
  std::optional<bool> focused = window_focus_change(*p.state, event);
  if (focused) report(p, call_game_callback(*p.runtime, "focus", *focused));
}

void on_asset_ready(void* data, const BusEvent& event) {
  ScriptPlugin& p = plugin_of(data);
  if (!p.state) return;
  apply_asset_reply(*p.state, event);
  mesh_sync::on_mesh_created(*p.state, event);
  on_mesh_created(*p.state, event);
  on_model_created(*p.state, event);
  if (event.is(QualityReport::kKind))
    if (auto q = decode_quality_report(event.payload())) p.state->window.reported_quality = q->tier;
  ui_on_renderer_reply(*p.state, event);  // last: only the icon atlas's reply is the UI's
}

void on_script_event(void* data, const BusEvent& event) {
  ScriptPlugin& p = plugin_of(data);
  if (!p.runtime || !p.state) return;
  StateHandle state = p.state;  // the handlers may not outlive it, whatever they do
  for (const ScriptError& e : deliver_script_event(*p.runtime, state, event.name(), event.payload())) {
    report_script_error(p, e);
  }
  sync_event_subscriptions(PluginContext::from(data));
}

// A handler that may run game code, under one frame budget of a frame-limited run.
template <BusCallback Handler>
void budgeted(void* data, const BusEvent& event) {
  FrameBudget budget;
  Handler(data, event);
}

}  // namespace

void subscribe_handlers(PluginContext& ctx) {
  // The order is the delivery order of a message kind's handlers and fixed for every run. ORDER
  // namespaces: a namespace that takes engine messages adds its kinds here (see namespace_list.cpp).
  static constexpr struct {
    std::string_view kind;
    BusCallback handler;
  } kSubscriptions[] = {
      {KeyEvent::kKind, budgeted<on_input_event>},
      {PointerEvent::kKind, budgeted<on_input_event>},
      {MouseMotionEvent::kKind, budgeted<on_input_event>},
      {GamepadEvent::kKind, budgeted<on_input_event>},
      {kPlatformGamepadDisconnected, budgeted<on_input_event>},
      {GamepadButtonEvent::kKind, budgeted<on_input_event>},
      {GamepadAxisEvent::kKind, budgeted<on_input_event>},
      {TextEvent::kKind, budgeted<on_platform_text>},
      {WindowEvent::kKind, budgeted<on_platform_window>},
      {kRendererTextureReady, budgeted<on_asset_ready>},
      {kRendererTextureCreated, budgeted<on_asset_ready>},
      {SoundReady::kKind, budgeted<on_asset_ready>},
      {render::kRendererMeshCreated, budgeted<on_asset_ready>},
      {QualityReport::kKind, budgeted<on_asset_ready>},
      {kNetInKind, budgeted<decode_net_in>},
  };
  for (const auto& s : kSubscriptions) ctx.subscribe(s.kind, s.handler);
}

void flush_engine_messages(PluginContext& ctx) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  if (p.state) {
    // What the game dropped queues its destroy messages first: map meshes, procedural meshes, models,
    // generated textures and sounds. They leave after the frame's draws and plays.
    mesh_sync::drain_releases(*p.state);
    drain_mesh_releases(*p.state);
    drain_model_releases(*p.state);
    drain_asset_releases(*p.state);
    std::vector<BusEvent> queued = std::move(p.state->engine_messages);
    p.state->engine_messages.clear();
    for (BusEvent& e : queued) ctx.bus().publish(std::move(e));
  }
  net_bus_pump(ctx);  // with or without a game
}

void sync_event_subscriptions(PluginContext& ctx) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  if (!p.state) return;
  std::vector<BusEvent> events = std::move(p.state->events.queued);
  p.state->events.queued.clear();
  for (BusEvent& e : events) ctx.bus().publish(std::move(e));
  for (const EventSubscription& sub : p.state->events.subscriptions) {
    if (p.subscribed_kinds.insert(sub.name).second) ctx.subscribe(sub.name, budgeted<on_script_event>);
  }
}

std::optional<bool> window_focus_change(ScriptState& state, const BusEvent& event) {
  if (!event.is(WindowEvent::kKind)) return std::nullopt;
  auto window = decode_window_event(event.payload());
  if (!window) return std::nullopt;
  if (window->change != WindowEvent::FocusGained && window->change != WindowEvent::FocusLost) return std::nullopt;
  bool focused = window->change == WindowEvent::FocusGained;
  if (focused == !state.window.unfocused) return std::nullopt;
  state.window.unfocused = !focused;
  return focused;
}

}  // namespace quarlo::script
