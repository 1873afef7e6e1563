// recording.cpp: the bus side of the recording of the mix: opening it on audio.record, removing it when
// the video failed, completing it at unload. The host's recording driver publishes audio.record and
// renderer.record_frame; the renderer publishes renderer.record_done, and finishes an MP4 by muxing the
// WAV completed here, which is why the audio plugin unloads before the renderer. The account of the
// sound (audio.record_done) goes out at unload, where the renderer finds it in the queue: a sound that
// was not written whole fails the whole recording, which is then removed.
#include <fmt/format.h>

#include "audio_state.h"
#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/record_requests.h"

namespace quarlo::audio {
namespace {
constexpr size_t kRecordDoneSize = 20;
}  // namespace

void on_record(AudioState& s, const BusEvent& e) {
  if (s.recorder) {
    QLOG(Warn, kPluginTarget, "[audio] record: a recording is already open; the new request is ignored");
    return;
  }
  Decoded<AudioRecordRequest> request = decode_audio_record_request(e.payload());
  if (!request) {
    QLOG(Error, kPluginTarget, "[audio] record: the request carried no frame rate or path");
    return;
  }
  std::string path(request->path);
  Result<AudioRecorder> recorder = [&] {
    std::lock_guard lock(s.mixer->mutex);
    return AudioRecorder::create(path, request->fps, s.mixer->mixer);
  }();
  if (!recorder) {
    QLOG(Error, kPluginTarget, "[audio] record: {}; the recording has no sound", recorder.error());
    s.record_failure = recorder.error();
    return;
  }
  s.record_failure.reset();
  QLOG(Info, kPluginTarget, "[audio] record: mixing {} Hz stereo at {} fps into {} (the device stays silent meanwhile)",
       recorder->sample_rate(), request->fps, path);
  s.recorder.emplace(std::move(*recorder));
  resume_remembered_loops(s);
}

void on_record_done(AudioState& s, const BusEvent& e) {
  if (e.payload().size() != kRecordDoneSize || e.payload()[0] != 0) return;
  if (!s.recorder) return;
  AudioRecorder recorder = std::move(*s.recorder);
  s.recorder.reset();
  QLOG(Info, kPluginTarget, "[audio] record: the video failed; {} removed", recorder.path().string());
  std::lock_guard lock(s.mixer->mutex);
  recorder.abandon(s.mixer->mixer);
}

void finish_recording(AudioState& s, Bus& bus) {
  std::optional<std::string> failure = std::exchange(s.record_failure, std::nullopt);
  if (!s.recorder) {
    if (failure) bus.publish(AudioRecordDone::kKind, encode_audio_record_done(false, *failure));
    return;
  }
  AudioRecorder recorder = std::move(*s.recorder);
  s.recorder.reset();
  Result<uint64_t> frames = [&] {
    std::lock_guard lock(s.mixer->mutex);
    return recorder.finish(s.mixer->mixer);
  }();
  if (!frames) {
    QLOG(Error, kPluginTarget, "[audio] record: {}: {}", recorder.path().string(), frames.error());
    bus.publish(AudioRecordDone::kKind,
                encode_audio_record_done(false, fmt::format("{}: {}", recorder.path().string(), frames.error())));
    return;
  }
  bus.publish(AudioRecordDone::kKind, encode_audio_record_done(true, ""));
  const uint32_t rate = recorder.sample_rate();
  QLOG(Info, kPluginTarget, "[audio] record: {} frames of sound ({:.3f} s at {} Hz) written to {}", *frames,
       static_cast<double>(*frames) / std::max<uint32_t>(rate, 1), rate, recorder.path().string());
}

}  // namespace quarlo::audio
