// record_frame_bench.cpp: the main thread's cost of a recorded frame on the offscreen device
// (llvmpipe), 1280 x 720: the update hook of a clear-only frame with a recording open (a second frame
// pass into the ring's target, its copy, the mapping and the non-blocking collection) against the same
// frame not recorded. Target: the difference under 2 ms. The writer thread runs beside it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/record_requests.h"
#include "quarlo/payloads/renderer_messages.h"
#include "quarlo/render/offscreen_slot.h"
#include "quarlo/render/render_frame.h"
#include "quarlo/renderer/renderer_plugin.h"

namespace {

using namespace quarlo;
namespace fs = std::filesystem;

void run(benchmark::State& state, bool recorded) {
  log::set_filter(log::Filter::parse("error"));
  auto made = render::make_offscreen_slot(1280, 720);
  if (!made) {
    state.SkipWithError(made.error().c_str());
    return;
  }
  std::unique_ptr<render::OffscreenSlot> offscreen = std::move(*made);
  auto bus = std::make_shared<Bus>();
  PluginContext ctx{1, bus};
  PluginApi api;
  render::RenderFrame frame;
  renderer::renderer_plugin_api(api);
  ctx.set_state(api.new_state());
  ctx.set_surface_slot(&offscreen->slot);
  ctx.set_frame(&frame);
  api.on_load(ctx);
  fs::path dir = fs::temp_directory_path() / "quarlo-record-frame-bench";
  fs::remove_all(dir);
  if (recorded) bus->publish(RecordRequest::kKind, encode_record_request(30, RecordAudioMode::Off, "", (dir / "f/").string()));
  bus->dispatch();
  uint64_t n = 0;
  auto step = [&] {
    if (recorded) bus->publish(RecordFrame::kKind, encode_record_frame({++n, n / 30.0}));
    bus->dispatch();
    api.update(ctx, 0);
  };
  step();  // the first frame compiles the pipelines
  for (auto _ : state) {
    step();
    state.PauseTiming();
    offscreen->state->device->wait_idle();
    offscreen->state->present();
    state.ResumeTiming();
  }
  api.shutdown(ctx);
  fs::remove_all(dir);
}

void BM_FrameNotRecorded(benchmark::State& s) { run(s, false); }
void BM_FrameRecorded(benchmark::State& s) { run(s, true); }
BENCHMARK(BM_FrameNotRecorded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameRecorded)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
