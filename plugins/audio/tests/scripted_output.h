// scripted_output.h: the scripted fake of the output stream: it opens as told, and its callback runs only
// when the test pumps it, on the test's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_output.h"

namespace quarlo::audio::testing {

// What the test sees of the device; shared with the fake so it outlives the stream.
struct ScriptedDevice {
  std::optional<std::string> open_error;  // open fails with this text
  OutputFormat format{48000, 2, 512};
  std::string name = "scripted";
  FillFn fill = nullptr;  // set while the stream runs
  void* user = nullptr;
  bool started = false;
  int opens = 0;

  // One device buffer of `frames`, filled by the stream's callback (NaN where it wrote nothing); empty
  // when the stream is not running.
  std::vector<float> pump(size_t frames) {
    if (!fill || !started) return {};
    std::vector<float> buffer(frames * format.channels, NAN);
    fill(user, buffer.data(), buffer.size());
    return buffer;
  }
};

class ScriptedOutput final : public AudioOutput {
 public:
  explicit ScriptedOutput(std::shared_ptr<ScriptedDevice> device) : device_(std::move(device)) {}
  ~ScriptedOutput() override { close(); }
  Result<OutputFormat> open(FillFn fill, void* user) override {
    ++device_->opens;
    if (device_->open_error) return err(*device_->open_error);
    device_->fill = fill;
    device_->user = user;
    return device_->format;
  }
  std::string device_name() override { return device_->name; }
  Result<void> start() override {
    device_->started = true;
    return {};
  }
  void close() override {
    device_->fill = nullptr;
    device_->user = nullptr;
    device_->started = false;
  }

 private:
  std::shared_ptr<ScriptedDevice> device_;
};

}  // namespace quarlo::audio::testing
