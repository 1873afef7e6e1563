// world3d_gpu_stats.cpp: the timing cycle: a frame writes timestamps only while nothing is pending; its
// queries are resolved and copied before the submit, the copy is mapped after it, and a later frame's
// start takes the result once the map completed (the map callback only stores its outcome). A failed
// read-back stops timing for the renderer's life, with one warning.
#include "world3d_gpu_stats.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "quarlo/log/log.h"

namespace quarlo::renderer {
namespace {

// Turns pairs of GPU timestamps into averaged milliseconds for three passes. A frame calls
// begin_frame first, pass_writes while its passes are recorded, then resolve, then after_submit.
// written_ gathers the slots this frame has closed, and measured_ keeps that set until the ticks
// arrive, because begin_frame clears written_ every time. While pending_ is set the later three
// calls do nothing, so read_ is not copied into or mapped again during an outstanding mapping.
constexpr const char* kTarget = "quarlo_plugin_renderer::world3d::gpu_stats";
constexpr const char* kSlotNames[3] = {"world", "bloom", "tonemap"};

}  // namespace

std::string gpu_stats_text(uint32_t frames, const std::array<double, 3>& averages) {
  std::string slots;
  double total = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (i) slots += ", ";
    slots += fmt::format("{} {:.2f}", kSlotNames[i], averages[i]);
    total += averages[i];
  }
  return fmt::format("gpu ms ({} frames): {}, total {:.2f}", frames, slots, total);
}

std::unique_ptr<GpuStats> GpuStats::make(gpu::Device& device) {
  const char* v = std::getenv("QUARLO_GPU_STATS");
  if (!v || std::string_view(v) != "1") return nullptr;
  if (!(device.features() & gpu::kTimestampQuery)) {
    QLOG(Warn, kTarget, "[renderer] QUARLO_GPU_STATS: this device has no timestamp queries");
    return nullptr;
  }
  auto s = std::make_unique<GpuStats>();
  s->queries_ = device.create_query_set({"quarlo.world3d.timestamps", 6});
  // 48 bytes hold six 8-byte ticks, a begin and an end for each slot.
  s->resolve_ = device.create_buffer(
      {"quarlo.world3d.timestamps.resolve", 48, gpu::BufferUsage::QueryResolve | gpu::BufferUsage::CopySrc});
  s->read_ = device.create_buffer(
      {"quarlo.world3d.timestamps.read", 48, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  s->period_ = static_cast<double>(device.timestamp_period());
  return s;
}

void GpuStats::begin_frame(gpu::Device& device) {
  written_ = {};
  if (!pending_ || failed_) return;
  device.poll(false);
  // The exchange takes the outcome and resets the flag in one step, so an outcome is consumed
  // once. Acquire pairs with the release store in the map callback.
  int state = mapped_->exchange(kWaiting, std::memory_order_acquire);
  if (state == kFailed) {
    // pending_ stays true here, which is what keeps pass_writes, resolve and after_submit
    // declining from now on.
    failed_ = true;
    QLOG(Warn, kTarget, "[renderer] gpu timing read-back failed; timing stops for this renderer");
    return;
  }
  if (state != kMapped) return;
  uint64_t ticks[6] = {};
  if (read_->mapped.size() >= sizeof ticks) std::memcpy(ticks, read_->mapped.data(), sizeof ticks);
  read_->unmap();
  for (size_t i = 0; i < 3; ++i) {
    if (!measured_[i]) continue;
    // Slot i begins at query 2i and ends at 2i + 1. With a period of 1 ns, a difference of
    // 1,200,000 ticks adds 1.2 ms.
    sums_[i] += static_cast<double>(ticks[2 * i + 1] - ticks[2 * i]) * period_ / 1'000'000.0;
    counts_[i] += 1;
  }
  pending_ = false;
  ++readbacks_;
  if (++frames_ < kGpuStatsReport) return;
  std::array<double, 3> averages;
  // Each slot is divided by its own count, since a frame may leave a slot out; a slot that was
  // never measured gives 0 / 1 = 0.
  for (size_t i = 0; i < 3; ++i) averages[i] = sums_[i] / std::max<uint32_t>(counts_[i], 1);
  QLOG(Info, kTarget, "[renderer] {}", gpu_stats_text(frames_, averages));
  sums_ = {};
  counts_ = {};
  frames_ = 0;
}

std::optional<gpu::RenderPassTimestampWrites> GpuStats::pass_writes(uint32_t slot, bool begin, bool end) {
  if (pending_ || slot >= 3 || written_[slot]) return std::nullopt;
  gpu::RenderPassTimestampWrites w{queries_, std::nullopt, std::nullopt};
  if (begin) w.beginning_index = 2 * slot;
  // The slot closes only when its end is handed out, so one pass can take the begin and a later
  // pass the end. For slot 1 these are queries 2 and 3.
  if (end) {
    w.end_index = 2 * slot + 1;
    written_[slot] = true;
  }
  return w;
}

void GpuStats::resolve(gpu::CommandEncoder& encoder) {
  if (pending_ || (!written_[0] && !written_[1] && !written_[2])) return;
  encoder.resolve_query_set(queries_, 0, 6, resolve_, 0);
  encoder.copy_buffer_to_buffer(resolve_, 0, read_, 0, 48);
}

void GpuStats::after_submit(gpu::Device& device) {
  if (pending_ || (!written_[0] && !written_[1] && !written_[2])) return;
  pending_ = true;
  measured_ = written_;
  // The callback holds its own share of the flag, so it can still store its outcome after this
  // object is gone.
  std::shared_ptr<std::atomic<int>> flag = mapped_;
  device.map_read_async(read_, 0, 48, [flag](gpu::MapStatus s) {
    flag->store(s == gpu::MapStatus::Success ? kMapped : kFailed, std::memory_order_release);
  });
}

}  // namespace quarlo::renderer
