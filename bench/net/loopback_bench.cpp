// loopback_bench.cpp: a hosted game on 127.0.0.1 with clients in a second plugin instance, a snapshot
// table of moving entities sent every tick without a bandwidth limit. Reports the server's time per
// tick (its net.out batch and its step) and the most wire bytes per tick it sent to all peers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"
#include "quarlo/net/bus.h"
#include "quarlo/net_plugin/net_plugin.h"

namespace {

using namespace quarlo;
namespace c = net::command;

struct Instance {
  explicit Instance(net_plugin::LaunchRequest launch) {
    net_plugin::set_launch(std::move(launch));
    net_plugin::net_plugin_api(api);
    ctx.set_state(api.new_state());
    bus->subscribe(99, net::kNetInKind, &keep, this);
    api.init(ctx);
    api.on_load(ctx);
  }
  ~Instance() { api.shutdown(ctx); }
  void send(uint32_t endpoint, const std::vector<net::NetCommand>& commands) {
    bus->publish(net::kNetOutKind, net::encode_net_out(endpoint, commands));
    bus->dispatch();
    bus->dispatch();
  }
  void step(float dt) {
    api.pre_update(ctx, dt);
    bus->dispatch();
  }
  static void keep(void* data, const BusEvent& e) {
    auto batch = net::decode_net_in(e.payload());
    if (!batch) return;
    auto* self = static_cast<Instance*>(data);
    for (auto& x : batch->notices) {
      if (std::holds_alternative<net::notice::PeerJoined>(x)) ++self->joined;
      if (auto* s = std::get_if<net::notice::Stats>(&x)) self->down_bps_sum += s->down_bps;
      if (std::holds_alternative<net::notice::Snapshot>(x)) ++self->snapshots;
    }
  }

  std::shared_ptr<Bus> bus = std::make_shared<Bus>();
  PluginApi api;
  PluginContext ctx{1, bus};
  int joined = 0;
  double down_bps_sum = 0;  // summed over the peers of one statistics pass
  uint64_t snapshots = 0;
};

std::vector<net::NetCommand> declarations() {
  return {c::Replicate{net::TableDecl{"pos", "id", "", false, false, true, ""}}, c::SnapshotBandwidth{0}};
}

void BM_LoopbackGame(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int entities = static_cast<int>(state.range(1));
  const int ticks_per_snapshot = static_cast<int>(state.range(2));
  log::set_filter(log::Filter::parse("warn"));
  net_plugin::LaunchRequest host;
  host.game = "bench";
  host.bind = "127.0.0.1";
  host.role = net_plugin::launch_role::Host{std::nullopt, 32, 0, std::nullopt};
  Instance server(host);
  log::set_filter(log::Filter::parse("info"));
  uint16_t port = 0;
  {
    log::ScopedCapture capture;
    auto commands = declarations();
    commands.push_back(c::Start{1});
    server.send(0, commands);
    for (const std::string& m : capture.messages())
      if (auto at = m.find("127.0.0.1:"); at != std::string::npos) port = static_cast<uint16_t>(std::stoi(m.substr(at + 10)));
  }
  log::set_filter(log::Filter::parse("warn"));
  Instance players(net_plugin::LaunchRequest{"bench", "0.0.0.0", net_plugin::launch_role::None{}});
  for (int i = 1; i <= clients; ++i) {
    auto commands = declarations();
    commands.push_back(c::Join{fmt::format("127.0.0.1:{}", port), "", "", fmt::format("c{}", i), 1});
    players.send(static_cast<uint32_t>(i), commands);
  }
  for (int i = 0; i < 2000 && server.joined < clients + 1; ++i) {
    server.step(1.0f / 60);
    players.step(1.0f / 60);
  }
  if (server.joined < clients + 1) {
    state.SkipWithError("clients did not join");
    return;
  }
  uint64_t tick = 0;
  double server_seconds = 0;
  double max_bytes_per_tick = 0;
  for (auto _ : state) {
    ++tick;
    net::Table table;
    for (int64_t e = 0; e < entities; ++e)
      table.items[net::ItemKey::of(e)] = {{"x", static_cast<double>(e + tick) * 0.5}, {"y", static_cast<double>(e)}};
    auto start = std::chrono::steady_clock::now();
    if (tick % ticks_per_snapshot == 0)
      server.send(0, {c::Snapshot{tick, tick / 60.0, {net::TableSnapshot{"pos", std::move(table), {}, {}}}, {}}});
    server.down_bps_sum = 0;
    server.step(1.0f / 60);
    server_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    max_bytes_per_tick = std::max(max_bytes_per_tick, server.down_bps_sum / 60.0);
    players.step(1.0f / 60);
  }
  state.counters["server_us_per_tick"] = server_seconds * 1e6 / static_cast<double>(tick);
  state.counters["max_wire_bytes_per_tick"] = max_bytes_per_tick;
  state.counters["snapshots_received"] = static_cast<double>(players.snapshots);
}
// {clients, entities, ticks per snapshot}: 60 snapshots/s with 4 clients; 20 snapshots/s with 16.
BENCHMARK(BM_LoopbackGame)->Args({4, 200, 1})->Args({16, 500, 3})->Iterations(600)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
