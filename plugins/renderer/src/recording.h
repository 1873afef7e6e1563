// recording.h: the renderer's open video recording: the request handlers of renderer.record and
// renderer.record_frame, the stamp the next drawn frame takes, the ring it is copied into, and the
// finish at shutdown that publishes renderer.record_done.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarlo/core/clock.h"
#include "quarlo/gpu/device.h"
#include "record_ring.h"
#include "record_writer.h"

namespace quarlo {
class Bus;
}

namespace quarlo::renderer {

struct Recording {
  std::optional<FrameStamp> pending;  // the latest renderer.record_frame no drawn frame has consumed
  std::optional<RecordRing> ring;     // made by the first capture; replaced on a size or format change
  RecordWriter writer;
  std::string path;                   // as the request gave it
  Instant started;                    // when the request was accepted
  std::optional<std::string> failure;  // why the recording cannot go on (a frame it cannot read back);
                                       // set by the frame drawing, which the update then closes it for

  // A 16-byte payload sets `pending` (replacing an unconsumed stamp); any other length is ignored.
  void on_record_frame(std::span<const uint8_t> payload, Instant now);
  // The stamp for the frame being drawn, which clears with `clear` (linear).
  std::optional<FrameStamp> take_pending(const std::array<float, 4>& clear) {
    std::optional<FrameStamp> s = std::exchange(pending, std::nullopt);
    if (s) s->clear = clear;
    return s;
  }
  // The ring for this frame's format and size; a ring of another format or size is drained (its frames
  // are returned for the writer) and replaced.
  Result<RecordRing*> ensure_ring(gpu::Device& device, gpu::TextureFormat format, uint32_t width, uint32_t height,
                                  std::vector<RecordedFrame>& collected);
  // Hands frames to the writer in order.
  void send_all(std::vector<RecordedFrame>& frames);
};

// Opens a recording for a renderer.record payload, or refuses it (publishing the failure answer,
// except for a second recording while one is open). `hold` is for tests.
void start_video_recording(std::optional<Recording>& recording, std::span<const uint8_t> payload, Bus& bus,
                           Instant now, WriterHold hold = {});
// Drains the ring (waiting, with a device; lost with a warning without one), then finishes. A
// recording whose `failure` is set, or whose sound the queue's audio.record_done says was not written,
// fails: the writer removes what it wrote.
void close_video_recording(std::optional<Recording>& recording, gpu::Device* device, Bus& bus);
// Joins the writer and publishes its account; a failure is logged as "<path> not written: <why>".
void finish_video_recording(Recording recording, Bus& bus);
// renderer.record_done: the summary, or the failure answer (all zero) for none.
void publish_record_done(Bus& bus, const std::optional<RecordSummary>& summary);

}  // namespace quarlo::renderer
