#include "record.h"

#include "quarlo/log/log.h"

namespace quarlo::audio {
namespace {
constexpr std::string_view kTarget = "quarlo_plugin_audio::record";
constexpr uint32_t kRateWithoutDevice = 48000;
}  // namespace

AudioRecorder::AudioRecorder(RecordWav wav, uint32_t rate, uint32_t fps)
    : wav_(std::move(wav)),
      written_clock_(RecordClock::make(rate, fps)),
      skipped_clock_(RecordClock::make(rate, fps)),
      sample_rate_(rate) {}

Result<AudioRecorder> AudioRecorder::create(const std::filesystem::path& path, uint32_t fps, Mixer& mixer) {
  uint32_t rate = mixer.has_device() ? mixer.device_rate : kRateWithoutDevice;
  Result<RecordWav> wav = RecordWav::create(path, rate);
  if (!wav) return err(wav.error());
  mixer.record_rate = rate;
  return AudioRecorder(std::move(*wav), rate, fps);
}

void AudioRecorder::pump(Mixer& mixer) {
  write(mixer);
  previous_interval_ = frame_recorded_;
  frame_recorded_ = false;
}

void AudioRecorder::write(Mixer& mixer) {
  std::optional<bool> interval = std::exchange(previous_interval_, std::nullopt);
  if (!interval) return;
  uint64_t n = *interval ? written_clock_.advance() : skipped_clock_.advance();
  scratch_.assign(2 * n, 0.0f);
  mixer.mix(scratch_.data(), scratch_.size());
  if (!*interval || write_error_) return;
  if (Result<void> w = wav_.write_frames(scratch_); !w) {
    QLOG(Error, kTarget, "[audio] record: {}; the recording's sound stops here", w.error());
    write_error_ = w.error();
  }
}

Result<uint64_t> AudioRecorder::finish(Mixer& mixer) {
  write(mixer);
  mixer.record_rate = 0;
  Result<void> closed = wav_.finish();
  if (write_error_) return err(*write_error_);
  if (!closed) return err(closed.error());
  return wav_.frames_written();
}

void AudioRecorder::abandon(Mixer& mixer) {
  mixer.record_rate = 0;
  wav_.remove_own_file();
}

}  // namespace quarlo::audio
