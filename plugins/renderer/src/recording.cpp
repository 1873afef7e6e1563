// recording.cpp: the recording's life in the renderer. Closed -> open (an accepted renderer.record)
// -> closed at shutdown, or as soon as a frame cannot be read back; a second request is always refused
// and changes nothing. A stamp that no drawn frame consumed is replaced by the next
// renderer.record_frame and that picture is never taken.
#include "recording.h"

#include <fmt/format.h>

#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/record_requests.h"
#include "quarlo/payloads/renderer_messages.h"

namespace quarlo::renderer {
namespace {

constexpr std::string_view kRecordTarget = "quarlo_plugin_renderer::record";

// The audio plugin's reason when the queue says the recording's sound was not written: it finished the
// sound as it unloaded, before the renderer.
std::optional<std::string> sound_failure(const Bus& bus) {
  for (const BusEvent& e : bus.pending()) {
    if (!e.is(AudioRecordDone::kKind)) continue;
    Decoded<AudioRecordDone> done = decode_audio_record_done(e.payload());
    if (done && !done->written) return std::string(done->reason);
  }
  return std::nullopt;
}

}  // namespace

void Recording::on_record_frame(std::span<const uint8_t> payload, Instant now) {
  Decoded<RecordFrame> f = decode_record_frame(payload);
  if (!f) return;
  double wall = seconds_between(started, now);
  pending = FrameStamp{f->frame, f->time, wall > 0 ? wall : 0.0};
}

Result<RecordRing*> Recording::ensure_ring(gpu::Device& device, gpu::TextureFormat format, uint32_t width,
                                           uint32_t height, std::vector<RecordedFrame>& collected) {
  uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
  if (ring && (ring->format != format || ring->target.width != w || ring->target.height != h)) {
    ring->map_pending(device);
    for (RecordedFrame& f : ring->poll(device, true)) collected.push_back(std::move(f));
    ring.reset();
  }
  if (!ring) {
    Result<RecordRing> made = RecordRing::make(device, format, width, height);
    if (!made) return err(made.error());
    ring.emplace(std::move(*made));
  }
  return &*ring;
}

void Recording::send_all(std::vector<RecordedFrame>& frames) {
  for (RecordedFrame& f : frames) (void)writer.send(std::move(f));  // a drop is counted by the writer
  frames.clear();
}

void publish_record_done(Bus& bus, const std::optional<RecordSummary>& s) {
  RecordDone d;
  if (s) d = {true, s->frames, s->dropped, s->width, s->height};
  bus.publish(RecordDone::kKind, encode_record_done(d));
}

void start_video_recording(std::optional<Recording>& recording, std::span<const uint8_t> payload, Bus& bus,
                           Instant now, WriterHold hold) {
  if (recording) {
    QLOG(Warn, kRecordTarget, "[renderer] record: a recording is already open; the new request is ignored");
    return;
  }
  Decoded<RecordRequest> request = decode_record_request(payload);
  if (!request) {
    QLOG(Error, kRecordTarget, "[renderer] record: the request carried no frame rate or path");
    publish_record_done(bus, std::nullopt);
    return;
  }
  Result<RecordWriter> writer =
      RecordWriter::open(request->path, request->fps, request->audio, request->sound_path, std::move(hold));
  if (!writer) {
    QLOG(Error, kRecordTarget, "[renderer] record: {}", writer.error());
    publish_record_done(bus, std::nullopt);
    return;
  }
  QLOG(Info, kRecordTarget, "[renderer] record: writing to {} at {} fps", request->path, request->fps);
  recording.emplace(
      Recording{std::nullopt, std::nullopt, std::move(*writer), std::string(request->path), now, std::nullopt});
}

void close_video_recording(std::optional<Recording>& recording, gpu::Device* device, Bus& bus) {
  if (!recording) return;
  Recording r = std::move(*recording);
  recording.reset();
  if (r.ring) {
    if (device) {
      r.ring->map_pending(*device);
      std::vector<RecordedFrame> last = r.ring->poll(*device, true);
      r.send_all(last);
    } else {
      QLOG(Warn, "quarlo_plugin_renderer", "[renderer] record: no GPU at shutdown; the last copies are lost");
    }
    r.ring.reset();
  }
  if (r.failure) {
    r.writer.fail(*r.failure);
  } else if (std::optional<std::string> sound = sound_failure(bus)) {
    r.writer.fail(fmt::format("recording its sound failed: {}", *sound));
  }
  finish_video_recording(std::move(r), bus);
}

void finish_video_recording(Recording r, Bus& bus) {
  std::string path = r.path;
  Result<RecordSummary> summary = RecordWriter::finish(std::move(r.writer));
  if (!summary) {
    QLOG(Error, kRecordTarget, "[renderer] record: {} not written: {}", path, summary.error());
    publish_record_done(bus, std::nullopt);
    return;
  }
  QLOG(Info, kRecordTarget, "[renderer] record: {} frames ({}x{}) written to {}; {} frames dropped", summary->frames,
       summary->width, summary->height, path, summary->dropped);
  publish_record_done(bus, *summary);
}

}  // namespace quarlo::renderer
