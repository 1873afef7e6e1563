// device.cpp: the stream thread meets the main thread only at the mixer's mutex, held for one block.
// The stereo scratch is sized once at open from the back end's planned buffer, so the callback does not
// allocate while the back end keeps its size.
#include "device.h"

#include <algorithm>
#include <cstring>

#include "quarlo/audio/resample.h"
#include "quarlo/log/log.h"

namespace quarlo::audio {
namespace {

constexpr std::string_view kTarget = "quarlo_plugin_audio::mixer::device";
constexpr size_t kDefaultBlockFrames = 4096;

void fill(void* user, float* buffer, size_t len) { device_callback(*static_cast<CallbackState*>(user), buffer, len); }

}  // namespace

uint32_t wanted_buffer_frames(uint32_t rate) {
  const double frames = 1024.0 * rate / 48000.0;
  uint32_t p = 16;  // at least 16 frames, at most 32768 (SDL counts them in 16 bits)
  while (p < 32768 && frames > p * 1.5) p *= 2;
  return p;
}

void device_callback(CallbackState& state, float* buffer, size_t len) {
  try {
    const size_t channels = std::max<size_t>(state.channels, 1);
    const size_t frames = len / channels;
    if (state.scratch.size() < 2 * frames) state.scratch.resize(2 * frames);
    float* block = state.scratch.data();
    std::fill(block, block + 2 * frames, 0.0f);
    {
      std::lock_guard lock(state.mixer->mutex);
      if (!state.mixer->poisoned && !state.mixer->mixer.is_recording()) {
        try {
          state.mixer->mixer.mix(block, 2 * frames);
        } catch (...) {
          state.mixer->poisoned = true;
          std::fill(block, block + 2 * frames, 0.0f);
        }
      }
    }
    if (state.dump) write_audio_dump(*state.dump, std::span<const float>(block, 2 * frames));
    for (size_t f = 0; f < frames; ++f) {
      float* out = buffer + f * channels;
      out[0] = block[2 * f];
      if (channels > 1) out[1] = block[2 * f + 1];
      for (size_t c = 2; c < channels; ++c) out[c] = 0.0f;
    }
    std::fill(buffer + frames * channels, buffer + len, 0.0f);
  } catch (...) {
    std::memset(buffer, 0, len * sizeof(float));
    std::lock_guard lock(state.mixer->mutex);
    state.mixer->poisoned = true;
  }
}

OutputStream::OutputStream(std::unique_ptr<AudioOutput> output, std::unique_ptr<CallbackState> state)
    : output_(std::move(output)), state_(std::move(state)) {}

OutputStream::~OutputStream() {
  output_->close();
  if (state_->dump) close_audio_dump(*state_->dump);
}

Result<std::unique_ptr<OutputStream>> open_output_device(std::shared_ptr<SharedMixer> mixer,
                                                         std::unique_ptr<AudioOutput> output) {
  auto state = std::make_unique<CallbackState>();
  state->mixer = mixer;
  Result<OutputFormat> format = output->open(&fill, state.get());
  if (!format) return err(format.error());
  (void)Resampler::shared();  // built here so the stream thread never builds it
  {
    std::lock_guard lock(mixer->mutex);
    mixer->mixer.device_rate = format->rate;
    mixer->mixer.device_channels = format->channels;
  }
  const size_t block_frames = format->buffer_frames ? format->buffer_frames : kDefaultBlockFrames;
  state->channels = format->channels;
  state->scratch.assign(2 * block_frames, 0.0f);
  state->dump = open_audio_dump(format->rate, 2 * block_frames);
  std::string name = output->device_name();
  const uint32_t rate = format->rate;
  const uint16_t channels = format->channels;
  auto stream = std::make_unique<OutputStream>(std::move(output), std::move(state));
  // A failed start drops `stream`: the back end closes and the dump, if any, is completed.
  if (Result<void> started = stream->start(); !started) return err(started.error());
  QLOG(Info, kTarget, "[audio] output stream: {} Hz, {} ch, {} frames a buffer on '{}'", rate, channels,
       block_frames, name.empty() ? std::string("unnamed device") : name);
  return stream;
}

}  // namespace quarlo::audio
