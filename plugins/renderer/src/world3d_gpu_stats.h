// world3d_gpu_stats.h: GPU time of the world pass, the bloom chain and the tonemap from timestamp
// queries, one read-back in flight, polled without waiting, averaged into a "gpu ms" line every 120
// measured frames. On only for QUARLO_GPU_STATS=1 on a device with timestamps.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "quarlo/gpu/device.h"

namespace quarlo::renderer {

inline constexpr uint32_t kGpuStatsReport = 120;  // measured frames between two lines

// The line's text after the prefix: "gpu ms (120 frames): world 1.20, bloom 0.30, tonemap 0.10, total 1.60".
std::string gpu_stats_text(uint32_t frames, const std::array<double, 3>& averages);

class GpuStats {
 public:
  // None unless QUARLO_GPU_STATS is exactly "1"; a device without timestamps also gives none, with a
  // warning.
  static std::unique_ptr<GpuStats> make(gpu::Device& device);

  // At the start of every 3D frame: takes a finished read-back, if any, and reports every 120.
  void begin_frame(gpu::Device& device);
  // The writes of a pass for slot 0 world, 1 bloom, 2 tonemap; none while a read-back is pending or
  // when the slot was already written this frame.
  std::optional<gpu::RenderPassTimestampWrites> pass_writes(uint32_t slot, bool begin, bool end);
  // Before the frame's encoder is finished.
  void resolve(gpu::CommandEncoder& encoder);
  // Right after the frame's submit.
  void after_submit(gpu::Device& device);

  uint32_t readbacks() const { return readbacks_; }  // read-backs consumed over the renderer's life

 private:
  enum : int { kWaiting = 0, kMapped = 1, kFailed = 2 };
  gpu::QuerySetRef queries_;
  gpu::BufferRef resolve_, read_;
  double period_ = 1;  // nanoseconds per tick
  std::array<double, 3> sums_{};
  std::array<uint32_t, 3> counts_{};
  uint32_t frames_ = 0, readbacks_ = 0;
  std::array<bool, 3> written_{}, measured_{};
  bool pending_ = false, failed_ = false;
  std::shared_ptr<std::atomic<int>> mapped_ = std::make_shared<std::atomic<int>>(kWaiting);
};

}  // namespace quarlo::renderer
