// record_ring.cpp: the read-back ring. The map callback runs inside a device poll on the main thread
// and only stores the slot's state; the ring reads the states front first, so a later copy that maps
// first waits behind the earlier one.
#include "record_ring.h"

#include <fmt/format.h>

#include "quarlo/log/log.h"

namespace quarlo::renderer {
namespace {

// Moves drawn frames from the GPU to the caller through a fixed set of buffers. Each frame goes
// through queue_copy, the caller's submit, map_pending and poll, in that order; make sets up the
// target and the slots beforehand. A slot's state goes from free to copied to mapped or failed,
// and poll alone sets it back to free. in_flight holds the order in which mapping was requested,
// and that order decides which slot is read next.
constexpr std::string_view kRingTarget = "quarlo_plugin_renderer::record_ring";

}  // namespace

Result<RecordRing> RecordRing::make(gpu::Device& device, gpu::TextureFormat format, uint32_t width, uint32_t height) {
  Result<CaptureTarget> target = make_capture_target(device, format, width, height);
  if (!target) return err(target.error());
  RecordRing ring;
  ring.target = std::move(*target);
  ring.bytes_per_row = renderer::bytes_per_row(ring.target.width);
  ring.format = format;
  const uint64_t size = ring.bytes_per_row * ring.target.height;
  for (ReadbackSlot& s : ring.slots) {
    s.buffer = device.create_buffer(
        {"quarlo.screenshot.readback", size, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    if (!s.buffer->made)
      return err(no_memory_for_frame("the read-back", ring.target.width, ring.target.height, size * kSlots));
  }
  return ring;
}

std::vector<RecordedFrame> RecordRing::queue_copy(gpu::Device& device, gpu::CommandEncoder& encoder,
                                                  const FrameStamp& stamp) {
  std::vector<RecordedFrame> collected;
  while (true) {
    for (size_t i = 0; i < kSlots; ++i) {
      ReadbackSlot& s = slots[i];
      if (s.state->load(std::memory_order_acquire) != kSlotFree) continue;
      encoder.copy_texture_to_buffer({target.texture, 0, 0, 0}, s.buffer,
                                     {0, static_cast<uint32_t>(bytes_per_row), target.height},
                                     {target.width, target.height});
      s.state->store(kSlotCopied, std::memory_order_release);
      s.stamp = stamp;
      // Holds a single index, so map_pending has to run before the next copy; a second copy would
      // overwrite it and leave the earlier slot unmapped.
      just_copied = i;
      return collected;
    }
    std::vector<RecordedFrame> got = poll(device, true);
    if (got.empty() && in_flight.empty()) {
      // Nothing in flight can free a slot: a slot copied but never asked to map. Ask now, then wait.
      map_pending(device);
      // Still nothing to wait for, so this frame gets no copy; returning here keeps the loop from
      // spinning forever.
      if (in_flight.empty()) return collected;
    }
    for (RecordedFrame& f : got) collected.push_back(std::move(f));
  }
}

void RecordRing::map_pending(gpu::Device& device) {
  if (!just_copied) return;
  size_t i = *std::exchange(just_copied, std::nullopt);
  ReadbackSlot& s = slots[i];
  // The callback shares ownership of the state instead of pointing into the ring, so it stays
  // valid if the ring is moved or destroyed first.
  std::shared_ptr<std::atomic<uint8_t>> state = s.state;
  device.map_read_async(s.buffer, 0, s.buffer->desc.size, [state](gpu::MapStatus status) {
    state->store(status == gpu::MapStatus::Success ? kSlotMapped : kSlotFailed, std::memory_order_release);
  });
  in_flight.push_back(i);
}

std::vector<RecordedFrame> RecordRing::poll(gpu::Device& device, bool wait) {
  std::vector<RecordedFrame> out;
  if (in_flight.empty()) return out;
  if (!device.poll(wait) && wait)
    QLOG(Error, kRingTarget, "[renderer] record: polling the copies: {}", "the device still has work pending");
  while (!in_flight.empty()) {
    ReadbackSlot& s = slots[in_flight.front()];
    uint8_t state = s.state->load(std::memory_order_acquire);
    // With slots 0 and 1 in flight and only 1 mapped, slot 0 still reads as copied, so the loop
    // stops and 1 stays queued behind it.
    if (state == kSlotFree || state == kSlotCopied) break;
    in_flight.pop_front();
    std::optional<FrameStamp> stamp = std::exchange(s.stamp, std::nullopt);
    if (state == kSlotFailed) {
      QLOG(Error, kRingTarget, "[renderer] record: a frame's copy did not map; skipped");
    } else {
      uint64_t want = bytes_per_row * target.height;
      if (s.buffer->mapped.size() < want) {
        QLOG(Error, kRingTarget, "[renderer] record: reading a copy: {}",
             fmt::format("{} of {} bytes mapped", s.buffer->mapped.size(), want));
      } else if (stamp) {
        RecordedFrame f;
        // Takes the mapped bytes out of the buffer, so the size check must come before this and
        // the unmap after it.
        f.pixels = std::move(s.buffer->mapped);
        f.frame = stamp->frame;
        f.time = stamp->time;
        f.wall = stamp->wall;
        f.width = target.width;
        f.height = target.height;
        f.bytes_per_row = bytes_per_row;
        f.bgra = target.bgra;
        f.bars = clear_bytes(stamp->clear, format);
        out.push_back(std::move(f));
      }
      s.buffer->unmap();
    }
    // Failed and short copies are freed here too, so an error costs one frame and not a slot. This
    // comes last because queue_copy may reuse the buffer once the state is free.
    s.state->store(kSlotFree, std::memory_order_release);
  }
  return out;
}

}  // namespace quarlo::renderer
