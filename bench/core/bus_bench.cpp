// bus_bench: publish + dispatch of N messages over M subscriptions in steady state, with a counting
// global allocator: a message costs one allocation (its shared block) and a dispatch none.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_count.h"
#include "quarlo/core/asset_codec.h"
#include "quarlo/core/events.h"

namespace {

void count_delivery(void* data, const quarlo::BusEvent&) { ++*static_cast<uint64_t*>(data); }

// Args: N messages per dispatch, M subscriptions spread over four kinds; messages cycle the kinds.
void BM_BusPublishDispatch(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  const std::string kinds[4] = {"renderer.texture_created", "platform.key", std::string(quarlo::kAssetsLoaded),
                                "script.score"};
  quarlo::Bus bus;
  uint64_t delivered = 0;
  for (int i = 0; i < m; ++i) bus.subscribe(uint32_t(i % 6 + 1), kinds[i % 4], count_delivery, &delivered);
  const uint8_t payload[16] = {1, 2, 3, 4};
  auto round = [&] {
    for (int i = 0; i < n; ++i) bus.publish(kinds[i % 4], payload);
    bus.dispatch();
  };
  round();  // grow the queue, the spare queue and the scratch list once
  round();
  uint64_t publish_allocs = 0, dispatch_allocs = 0;
  for (auto _ : state) {
    uint64_t a0 = quarlo::bench::allocations();
    for (int i = 0; i < n; ++i) bus.publish(kinds[i % 4], payload);
    uint64_t a1 = quarlo::bench::allocations();
    bus.dispatch();
    uint64_t a2 = quarlo::bench::allocations();
    publish_allocs += a1 - a0;
    dispatch_allocs += a2 - a1;
  }
  double messages = double(state.iterations()) * n;
  state.counters["allocs_per_msg"] = double(publish_allocs) / messages;
  state.counters["dispatch_allocs"] = double(dispatch_allocs) / double(state.iterations());
  state.counters["deliveries_per_msg"] = double(delivered) / (messages + 2.0 * n);
  state.SetItemsProcessed(int64_t(messages));
}
BENCHMARK(BM_BusPublishDispatch)->ArgsProduct({{1, 64, 1024}, {4, 24, 96}});

}  // namespace

BENCHMARK_MAIN();
