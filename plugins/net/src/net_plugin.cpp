// net_plugin.cpp: the "net" descriptor and its hooks. While the game runs the plugin steps once a
// frame in pre_update; while it is paused it steps in update only when a server or a live client
// exists. Each net.out batch runs at the dispatch where it arrives, and the notices it causes are
// published at once; the step publishes the rest and asks for the next frame at the soonest interval
// any endpoint needs.
#include "quarlo/net_plugin/net_plugin.h"

#include <cmath>

#include "net_state.h"
#include "quarlo/core/events.h"
#include "quarlo/core/frame_requests.h"
#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"
#include "quarlo/net/bus.h"

namespace quarlo::net_plugin {
namespace {

constexpr const char* kTarget = "net";

PluginState new_state() { return PluginState::make<NetState>(); }

StartContext start_context(PluginContext& ctx, NetState& s) {
  return StartContext{s.launch.game, s.launch.bind, ctx.waker(), &s.launch.role, &s.sim_networks, s.clock_ns};
}

// A session under way: a recording then waits for the wall clock between frames, so peers see real time.
// A start that took up the launch's role counts as seen even when its session ended at once (a refused
// connect token, a port in use): the game did start one.
void note_session(PluginContext& ctx, NetState& s) {
  bool active = false;
  for (const auto& [id, endpoint] : s.endpoints) {
    active = active || endpoint.is_active();
    s.session_seen = s.session_seen || endpoint.launch_taken();
  }
  if (!active) return;
  s.session_seen = true;
  if (FrameRequests* fr = ctx.frame_requests()) fr->wall_clock = true;
}

void publish_net_in(PluginContext& ctx, NetState& s) {
  for (auto& [id, endpoint] : s.endpoints) {
    if (endpoint.notices.empty()) continue;
    std::vector<uint8_t> payload = net::encode_net_in(id, endpoint.notices);
    endpoint.notices.clear();
    ctx.bus().publish(net::kNetInKind, payload);
  }
}

void on_net_out(void* data, const BusEvent& event) {
  PluginContext& ctx = PluginContext::from(data);
  NetState& s = ctx.state<NetState>();
  auto batch = net::decode_net_out(event.payload());
  if (!batch) {
    QLOG(Warn, kTarget, "[net] {}", batch.error());
    return;
  }
  Endpoint& endpoint = s.endpoints.try_emplace(batch->endpoint, batch->endpoint).first->second;
  StartContext start = start_context(ctx, s);
  for (net::NetCommand& command : batch->commands) endpoint.handle_command(std::move(command), start);
  endpoint.end_batch();
  note_session(ctx, s);
  publish_net_in(ctx, s);
}

void step(PluginContext& ctx, NetState& s, float dt) {
  double seconds = dt > 0 ? static_cast<double>(dt) : 0.0;  // NaN and negatives count as zero
  uint64_t ns = static_cast<uint64_t>(std::llround(seconds * 1e9));
  s.clock_ns += ns;
  std::optional<double> soonest;
  for (auto& [id, endpoint] : s.endpoints) {
    endpoint.update(static_cast<double>(ns) / 1e9);
    if (auto w = endpoint.wake_interval()) soonest = soonest ? std::min(*soonest, *w) : *w;
  }
  note_session(ctx, s);
  publish_net_in(ctx, s);
  if (soonest) ctx.request_frame_in(*soonest);
}

void init(PluginContext& ctx) {
  NetState& s = ctx.state<NetState>();
  s.launch = take_launch();
  if (auto* room = std::get_if<launch_role::Room>(&s.launch.role)) {
    Endpoint& endpoint = s.endpoints.insert_or_assign(0, Endpoint(0)).first->second;
    endpoint.serve_port(room->port, room->room, room->max_peers, s.launch.game);
  }
}

void on_load(PluginContext& ctx) { ctx.subscribe(net::kNetOutKind, &on_net_out); }

void pre_update(PluginContext& ctx, float dt) {
  NetState& s = ctx.state<NetState>();
  s.pre_updated = true;
  step(ctx, s, dt);
}

void update(PluginContext& ctx, float dt) {
  NetState& s = ctx.state<NetState>();
  if (std::exchange(s.pre_updated, false)) return;
  bool active = false;
  for (const auto& [id, endpoint] : s.endpoints) active = active || endpoint.is_active();
  if (active) step(ctx, s, dt);
}

void shutdown(PluginContext& ctx) {
  NetState& s = ctx.state<NetState>();
  // The launch's host and join roles come from the player's --host and --join.
  const char* flag = std::holds_alternative<launch_role::Host>(s.launch.role)   ? "--host"
                     : std::holds_alternative<launch_role::Join>(s.launch.role) ? "--join"
                                                                                : nullptr;
  if (flag && !s.session_seen) QLOG(Warn, kTarget, "[net] {}: the game did not start a network session", flag);
  for (auto& [id, endpoint] : s.endpoints) endpoint.leave("server shutting down");
}

}  // namespace

void net_plugin_api(PluginApi& api) {
  api = PluginApi{};
  api.name = "net";
  api.state_size = sizeof(NetState);
  api.init = &init;
  api.pre_update = &pre_update;
  api.update = &update;
  api.shutdown = &shutdown;
  api.on_load = &on_load;
  api.new_state = &new_state;
  api.api_version = kPluginApiVersion;
  api.flags = 0;
  api.update_policy = 0x0C;
  api.tag = 1;
}

}  // namespace quarlo::net_plugin
