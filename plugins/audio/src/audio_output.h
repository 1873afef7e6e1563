// audio_output.h: the output stream behind one small interface: the SDL2 back end, and the scripted
// fake the tests drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "quarlo/core/result.h"

namespace quarlo::audio {

// What the stream runs at once opened.
struct OutputFormat {
  uint32_t rate = 0;           // Hz
  uint16_t channels = 0;       // 2 or more; channels past the first two get silence
  uint32_t buffer_frames = 0;  // frames per callback as the device granted them; 0: not known
};

// The buffer a stream at `rate` Hz asks for: 1024 frames at 48000 Hz (about 21 ms), the power of two
// nearest the same time at other rates (1024 at 44100, 2048 at 96000, 512 at 22050). The device may
// grant another size; OutputFormat says what it granted.
uint32_t wanted_buffer_frames(uint32_t rate);

// The stream's data callback: fill all `len` interleaved f32 samples of `buffer`.
using FillFn = void (*)(void* user, float* buffer, size_t len);

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Opens the default output device for 32-bit float samples, at least 2 channels, at the device's
  // preferred rate, without starting it. Errors: "no default output device", "no f32 stereo output
  // config" or the library's own text. Main thread.
  virtual Result<OutputFormat> open(FillFn fill, void* user) = 0;
  // The device's name; empty when it cannot be read. Main thread, after open.
  virtual std::string device_name() = 0;
  // Starts calling `fill` on the stream's own thread; the library's text on failure. Main thread.
  virtual Result<void> start() = 0;
  // Stops the stream: once it returns, `fill` is never called again. Idempotent; the destructor calls
  // it too. Main thread, never with the mixer locked (the callback may be waiting for that lock).
  virtual void close() = 0;
};

// SDL2's audio subsystem. A muted run opens SDL's dummy driver unless SDL_AUDIODRIVER names one, so it
// holds no sound card and prints no device noise.
std::unique_ptr<AudioOutput> make_sdl_output(bool muted);

}  // namespace quarlo::audio
