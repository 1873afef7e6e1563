// net_bench.cpp: snapshot deltas of a moving scene against what sending whole records costs, snapshot
// encode plus decode time, and the value codec's throughput.
#include <benchmark/benchmark.h>

#include <random>

#include "quarlo/net/snapshot.h"

namespace {

using namespace quarlo::net;

constexpr int kEntities = 200;
constexpr int kMoving = kEntities / 10;
const char* const kStates[] = {"idle", "walk", "attack"};

Schema entity_schema() {
  return Schema{"Entity",
                {{"x", FieldType::number(0, 4096, 0.01)},
                 {"y", FieldType::number(0, 4096, 0.01)},
                 {"angle", FieldType::number(0, 6.283, 0.001)},
                 {"hp", FieldType::integer(0, 100)},
                 {"state", FieldType::enumeration({kStates[0], kStates[1], kStates[2]})}}};
}

// Entity positions as grid indexes, so every value sits exactly on its field's step.
struct Scene {
  std::mt19937 rng{7};
  std::vector<int64_t> x, y, angle;
  std::vector<int> hp, state;

  Scene() {
    for (int i = 0; i < kEntities; ++i) {
      x.push_back(rng() % 409600), y.push_back(rng() % 409600), angle.push_back(rng() % 6283);
      hp.push_back(rng() % 101), state.push_back(rng() % 3);
    }
  }
  void step() {  // a tenth of the entities move and turn
    for (int m = 0; m < kMoving; ++m) {
      int i = rng() % kEntities;
      x[i] = std::clamp<int64_t>(x[i] + int64_t(rng() % 41) - 20, 0, 409599);
      y[i] = std::clamp<int64_t>(y[i] + int64_t(rng() % 41) - 20, 0, 409599);
      angle[i] = (angle[i] + 1 + rng() % 30) % 6283;
    }
  }
  NetMap fields(int i) const {
    return {{"x", dequantize_num(x[i], 0, 0.01)},
            {"y", dequantize_num(y[i], 0, 0.01)},
            {"angle", dequantize_num(angle[i], 0, 0.001)},
            {"hp", hp[i]},
            {"state", kStates[state[i]]}};
  }
  SnapshotState state_now() const {
    SnapshotState s;
    Table& t = s["entities"];
    for (int i = 0; i < kEntities; ++i) t.items.emplace(ItemKey::of(int64_t(i)), fields(i));
    return s;
  }
  // The entity as a record with field names and its id, as a call would carry it.
  NetValue naive(int i) const {
    NetMap m = fields(i);
    m.set("id", i);
    return NetValue(std::move(m));
  }
};

LayoutMap layouts() { return {{"entities", SnapshotLayout::from_schema(entity_schema())}}; }

void BM_SnapshotDelta(benchmark::State& state) {
  Scene scene;
  LayoutMap map = layouts();
  SnapshotState previous = scene.state_now();
  size_t bytes = 0, ticks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scene.step();
    SnapshotState now = scene.state_now();
    state.ResumeTiming();
    auto body = encode_snapshot(&previous, now, map);
    benchmark::DoNotOptimize(body.data());
    bytes += body.size(), ticks += 1;
    previous = std::move(now);
  }
  size_t naive_scene = 0;
  for (int i = 0; i < kEntities; ++i) naive_scene += encode_value_bytes(scene.naive(i)).size();
  double snapshot_bytes = double(bytes) / double(ticks);
  state.counters["snapshot_bytes"] = snapshot_bytes;
  state.counters["naive_scene_bytes"] = double(naive_scene);
  state.counters["bytes_per_moving_entity"] = snapshot_bytes / kMoving;
  state.counters["naive_bytes_per_entity"] = double(naive_scene) / kEntities;
}
BENCHMARK(BM_SnapshotDelta);

void BM_SnapshotEncodeDecode(benchmark::State& state) {
  Scene scene;
  LayoutMap map = layouts();
  SnapshotState previous = scene.state_now();
  scene.step();
  SnapshotState now = scene.state_now();
  for (auto _ : state) {
    auto body = encode_snapshot(&previous, now, map);
    auto back = decode_snapshot(&previous, body, map);
    benchmark::DoNotOptimize(back.ok());
  }
}
BENCHMARK(BM_SnapshotEncodeDecode)->Unit(benchmark::kMicrosecond);

void BM_ValueCodec(benchmark::State& state) {
  Scene scene;
  NetList list;
  for (int i = 0; i < kEntities; ++i) list.push_back(scene.naive(i));
  NetValue value(NetMap{{"entities", std::move(list)}, {"tick", 1234}, {"room", "lobby"}});
  size_t size = encode_value_bytes(value).size();
  for (auto _ : state) {
    auto bytes = encode_value_bytes(value);
    Reader r(bytes);
    auto back = decode_value(r);
    benchmark::DoNotOptimize(back.ok());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_ValueCodec);

}  // namespace

BENCHMARK_MAIN();
