// device.h: the output stream fed from the mixer: opening it, and the data callback on its thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio_output.h"
#include "dump.h"
#include "quarlo/audio/mixer.h"
#include "quarlo/core/result.h"

namespace quarlo::audio {

// What the data callback owns. Touched only by the stream thread once the stream has started, apart
// from its creation before the start and its end after the stream stopped.
struct CallbackState {
  std::shared_ptr<SharedMixer> mixer;
  uint16_t channels = 2;           // device channels
  std::optional<AudioDump> dump;
  std::vector<float> scratch;      // one stereo block, sized at open and zeroed per call
};

// Fills one device buffer: the mixer's block (silence while poisoned or recording), copied to the dump,
// then spread to the device's channels (left, right, then zeros). Never lets an exception out: a caught
// one marks the mixer poisoned.
void device_callback(CallbackState& state, float* buffer, size_t len);

// The running stream; dropping it stops the stream, then closes the dump.
class OutputStream {
 public:
  OutputStream(std::unique_ptr<AudioOutput> output, std::unique_ptr<CallbackState> state);
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  [[nodiscard]] Result<void> start() { return output_->start(); }

 private:
  std::unique_ptr<AudioOutput> output_;
  std::unique_ptr<CallbackState> state_;
};

// Opens `output`, builds the resampler tables, sets the mixer's device rate and channels, opens the dump
// and starts the stream; the error text otherwise.
Result<std::unique_ptr<OutputStream>> open_output_device(std::shared_ptr<SharedMixer> mixer,
                                                         std::unique_ptr<AudioOutput> output);

}  // namespace quarlo::audio
