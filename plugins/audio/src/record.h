// record.h: the recording of the mix: one video frame of sound per plugin update, rendered offline in
// step with the recorded video frames and written to a 16-bit WAV.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarlo/audio/mixer.h"
#include "quarlo/core/result.h"
#include "record_clock.h"
#include "record_wav.h"

namespace quarlo::audio {

// Timing: renderer.record_frame marks the interval; the next pump moves the mark into
// `previous_interval`; the pump after that renders that interval's video frame of sound, written when
// it was marked and mixed but dropped when not. So every marked frame gets exactly its share, and play
// requests that arrive before that second pump are heard in it.
class AudioRecorder {
 public:
  // With the mixer locked: opens the WAV at the device's rate (48000 Hz without a device) and sets the
  // mixer's record rate, which silences the device and lets only the recording advance the mixer.
  static Result<AudioRecorder> create(const std::filesystem::path& path, uint32_t fps, Mixer& mixer);

  void on_frame() { frame_recorded_ = true; }
  // With the mixer locked, once per plugin update.
  void pump(Mixer& mixer);
  // With the mixer locked: the last pending frame, then the file completed. The frame count, or the
  // first write error (the file is closed all the same), or the closing error.
  Result<uint64_t> finish(Mixer& mixer);
  // With the mixer locked: device output back, the file closed and removed while it is still this
  // recording's own.
  void abandon(Mixer& mixer);

  uint32_t sample_rate() const { return sample_rate_; }
  const std::filesystem::path& path() const { return wav_.path(); }

 private:
  AudioRecorder(RecordWav wav, uint32_t rate, uint32_t fps);
  void write(Mixer& mixer);

  RecordWav wav_;
  std::vector<float> scratch_;              // one video frame's stereo mix, reused
  std::optional<std::string> write_error_;  // the first write failure
  RecordClock written_clock_;               // intervals with a recorded frame
  RecordClock skipped_clock_;               // intervals without one
  uint32_t sample_rate_ = 48000;
  bool frame_recorded_ = false;
  std::optional<bool> previous_interval_;   // absent until the first pump
};

}  // namespace quarlo::audio
