// output_sdl.cpp: the SDL2 back end of AudioOutput. SDL gives the default device's preferred format
// (SDL_GetDefaultAudioInfo) and converts formats itself; the stream asks for F32 stereo at that rate
// (48000 Hz when none is given) and accepts a changed rate or channel count, never a changed format.
// SDL's default buffer (4096 frames at 48 kHz, 85 ms) would make every sound late: the stream asks for
// wanted_buffer_frames and takes the size the device grants.
#include <SDL.h>

#include <cstdlib>

#include "audio_output.h"

namespace quarlo::audio {
namespace {

constexpr int kFallbackRate = 48000;

class SdlOutput final : public AudioOutput {
 public:
  explicit SdlOutput(bool muted) : muted_(muted) {}
  ~SdlOutput() override { close(); }

  Result<OutputFormat> open(FillFn fill, void* user) override {
    fill_ = fill;
    user_ = user;
    const char* asked = std::getenv("SDL_AUDIODRIVER");
    if (muted_ && (!asked || !*asked))
      SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    else
      SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return err(std::string(SDL_GetError()));
    initialised_ = true;

    int rate = kFallbackRate;
    char* name = nullptr;
    SDL_AudioSpec preferred{};
    if (SDL_GetDefaultAudioInfo(&name, &preferred, 0) == 0) {
      if (preferred.freq > 0) rate = preferred.freq;
      if (name) name_ = name;
      SDL_free(name);
    } else if (SDL_GetNumAudioDevices(0) == 0) {
      return err("no default output device");
    }

    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(wanted_buffer_frames(static_cast<uint32_t>(rate)));
    want.callback = &SdlOutput::on_audio;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device_ == 0) return err(std::string(SDL_GetError()));
    if (have.channels < 2) {
      SDL_CloseAudioDevice(device_);
      device_ = 0;
      return err("no f32 stereo output config");
    }
    return OutputFormat{static_cast<uint32_t>(have.freq), have.channels, have.samples};
  }

  std::string device_name() override { return name_; }

  Result<void> start() override {
    if (device_ == 0) return err("the stream is not open");
    SDL_PauseAudioDevice(device_, 0);
    return {};
  }

  void close() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a running callback
    device_ = 0;
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    initialised_ = false;
  }

 private:
  static void SDLCALL on_audio(void* self, Uint8* stream, int len) {
    auto* s = static_cast<SdlOutput*>(self);
    s->fill_(s->user_, reinterpret_cast<float*>(stream), static_cast<size_t>(len) / sizeof(float));
  }

  bool muted_;
  bool initialised_ = false;
  SDL_AudioDeviceID device_ = 0;
  std::string name_;
  FillFn fill_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioOutput> make_sdl_output(bool muted) { return std::make_unique<SdlOutput>(muted); }

}  // namespace quarlo::audio
