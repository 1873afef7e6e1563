// snapshot_budget_bench.cpp: one peer's snapshot as the server builds it when the byte budget binds:
// 501 schema'd items that all move every tick, the default 32768 bytes a second at 20 snapshots a
// second, and acknowledgements arriving two snapshots late. Reports the time of one peer's snapshot
// (the state it sees, the choice of items, the delta) and the delta's bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "quarlo/net/bus.h"
#include "quarlo/net/snapshot.h"
#include "snapshots.h"

namespace {

using namespace quarlo;

constexpr int64_t kItems = 501;
constexpr uint64_t kTicksPerSnapshot = 3;
constexpr uint64_t kLag = 2;  // snapshots between a snapshot and its acknowledgement

net::Schema unit_schema() {
  return net::Schema{"Unit", {{"id", net::FieldType::integer(0, 1000)},
                              {"x", net::FieldType::number(-1000, 1000, 0.01)},
                              {"y", net::FieldType::number(-1000, 1000, 0.01)}}};
}

// The value a receiver decodes, so that every coordinate travels compact.
double on_grid(double v) { return net::dequantize_num(*net::quantize_num(v, -1000, 0.01), -1000, 0.01); }

// Items on circles of radius 120 at 120 units a second, each on its own centre and phase.
std::vector<net::TableSnapshot> units_at(uint64_t tick) {
  net::Table table;
  table.items.reserve(kItems);
  double t = static_cast<double>(tick) / 60.0;
  for (int64_t i = 1; i <= kItems; ++i) {
    double cx = static_cast<double>(i % 25) * 30 - 360, cy = static_cast<double>(i / 25) * 30 - 300;
    double a = t + static_cast<double>(i) * 0.37;
    table.items[net::ItemKey::of(i)] =
        net::ItemFields{{"id", i}, {"x", on_grid(cx + 120 * std::cos(a))}, {"y", on_grid(cy + 120 * std::sin(a))}};
  }
  return {net::TableSnapshot{"units", std::move(table), {}, {}}};
}

void BM_PeerSnapshotOverBudget(benchmark::State& state) {
  net::LayoutMap layouts{{"units", net::SnapshotLayout::from_schema(unit_schema())}};
  constexpr uint64_t kFrames = 64;  // the ticks' tables, built once
  std::vector<std::vector<net::TableSnapshot>> frames;
  for (uint64_t f = 0; f < kFrames; ++f) frames.push_back(units_at(f * kTicksPerSnapshot));
  net_plugin::PeerSnapshots peer;
  uint64_t tick = 0, bytes = 0, built = 0;
  for (auto _ : state) {
    tick += kTicksPerSnapshot;
    const auto& tables = frames[(tick / kTicksPerSnapshot) % kFrames];
    auto parts = net_plugin::build_peer_snapshot(peer, 2, tick, tables, static_cast<double>(tick) / 60.0, layouts,
                                                 32768, std::nullopt);
    for (const net::wire::Snapshot& part : parts) bytes += part.delta.size();
    ++built;
    if (tick > kLag * kTicksPerSnapshot) peer.acknowledge(tick - kLag * kTicksPerSnapshot);
    benchmark::DoNotOptimize(parts);
  }
  state.counters["delta_bytes"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(built));
}
BENCHMARK(BM_PeerSnapshotOverBudget)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
