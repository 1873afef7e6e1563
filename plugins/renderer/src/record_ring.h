// record_ring.h: the read-back ring of a recording: three buffers the drawn frames are copied into
// inside the frame's own encoder, mapped after the submit and collected front first without waiting,
// so frames reach the writer in drawing order and the frame is not stalled by its read-back.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "capture.h"
#include "quarlo/core/result.h"
#include "quarlo/gpu/device.h"
#include "record_writer.h"

namespace quarlo::renderer {

// Slot states; stores release, loads acquire (shared with the map callback).
enum SlotState : uint8_t {
  kSlotFree = 0,    // creation; after its copy was read or skipped
  kSlotCopied = 1,  // a copy into it is recorded in the frame's encoder
  kSlotMapped = 2,  // the map callback succeeded: its bytes can be read
  kSlotFailed = 3,  // the map callback failed
};

struct ReadbackSlot {
  std::optional<FrameStamp> stamp;
  gpu::BufferRef buffer;  // "quarlo.screenshot.readback": bytes_per_row x height, map-read, copy-destination
  std::shared_ptr<std::atomic<uint8_t>> state = std::make_shared<std::atomic<uint8_t>>(kSlotFree);
};

// Invariants: an index is in in_flight at most once and leaves it only from the front; a slot whose
// state is not free is never chosen for a new copy.
struct RecordRing {
  static constexpr size_t kSlots = 3;

  std::optional<size_t> just_copied;  // copied into during the frame being drawn, not asked to map yet
  std::array<ReadbackSlot, kSlots> slots;
  std::deque<size_t> in_flight;       // mapping requested, in frame order
  CaptureTarget target;
  uint64_t bytes_per_row = 0;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;

  static Result<RecordRing> make(gpu::Device& device, gpu::TextureFormat format, uint32_t width, uint32_t height);
  // Records the copy of the whole target into a free slot, waiting for the GPU when none is free; the
  // frames collected while waiting are returned.
  std::vector<RecordedFrame> queue_copy(gpu::Device& device, gpu::CommandEncoder& encoder, const FrameStamp& stamp);
  // After the submit: asks to map the slot copied into this frame.
  void map_pending(gpu::Device& device);
  // The finished copies at the front of in_flight, in drawing order; `wait` blocks for all of them.
  std::vector<RecordedFrame> poll(gpu::Device& device, bool wait);
};

}  // namespace quarlo::renderer
