// Recording writer throughput at 1280 x 720, per output: one frame's conversion to tight RGBA and its
// encoding, as the writer thread does it (frames per second is the items rate). Targets: at least 60
// for the frame folder and the MP4, 40 for the GIF.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "capture.h"
#include "record_sink.h"

namespace {

using namespace quarlo::renderer;
namespace fs = std::filesystem;

constexpr uint32_t kW = 1280, kH = 720;

// A moving gradient with some detail, in padded read-back rows.
RecordedFrame frame_at(uint64_t n) {
  RecordedFrame f;
  f.width = kW;
  f.height = kH;
  f.bytes_per_row = bytes_per_row(kW);
  f.pixels.resize(f.bytes_per_row * kH);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      uint8_t* p = f.pixels.data() + y * f.bytes_per_row + x * 4;
      p[0] = static_cast<uint8_t>(x + n);
      p[1] = static_cast<uint8_t>(y * 2);
      p[2] = static_cast<uint8_t>((x ^ y) & 0xC0);
      p[3] = 255;
    }
  f.frame = n;
  return f;
}

void run_sink(benchmark::State& state, RecordKind::Output output, const std::string& name) {
  fs::path dir = fs::temp_directory_path() / "quarlo-record-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  RecordKind kind{output, (dir / name).string()};
  auto sink = open_record_sink(kind, 30, kW, kH);
  if (!sink) {
    state.SkipWithError(sink.error().c_str());
    return;
  }
  std::vector<RecordedFrame> frames;
  for (uint64_t i = 0; i < 8; ++i) frames.push_back(frame_at(i));
  uint32_t index = 0;
  auto write = [&] {
    const RecordedFrame& f = frames[index % frames.size()];
    std::vector<uint8_t> rgba = tight_rgba(f.pixels, f.bytes_per_row, f.width, f.height, f.bgra);
    auto w = (*sink)->write_frame({f.frame, 0, 0}, rgba, kW, kH, ++index);
    if (!w) state.SkipWithError(w.error().c_str());
  };
  // A second of frames first: the MP4's encoder starts and fills its look-ahead, so the loop times the
  // steady rate a recording runs at, not the child's start-up.
  for (int i = 0; i < 30; ++i) write();
  for (auto _ : state) write();
  (void)(*sink)->finish();
  state.SetItemsProcessed(state.iterations());
  fs::remove_all(dir);
}

void BM_RecordFrameFolder(benchmark::State& s) { run_sink(s, RecordKind::FrameDirectory, "frames/"); }
void BM_RecordGif(benchmark::State& s) { run_sink(s, RecordKind::Gif, "anim.gif"); }
void BM_RecordMp4(benchmark::State& s) { run_sink(s, RecordKind::Mp4, "clip.mp4"); }
BENCHMARK(BM_RecordFrameFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordGif)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordMp4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
