// plugin_harness.h: the audio plugin driven as the host drives it, on a private bus, with the scripted
// output in place of a device, keeping what it publishes and what it logs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio_state.h"
#include "quarlo/audio/audio_plugin.h"
#include "quarlo/core/asset_codec.h"
#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/audio_records.h"
#include "quarlo/wav/wav_header.h"
#include "scripted_output.h"

namespace quarlo::audio::testing {

// A mono 16-bit WAV of `frames` frames of the constant `value`.
inline std::vector<uint8_t> constant_wav(uint64_t frames, int16_t value = 8192, uint32_t rate = 48000) {
  std::vector<uint8_t> pcm;
  for (uint64_t i = 0; i < frames; ++i) {
    pcm.push_back(static_cast<uint8_t>(value));
    pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
  }
  return wav::encode_pcm16_image(rate, 1, pcm);
}

class Harness {
 public:
  explicit Harness(bool device_works = true, bool load = true) {
    if (!device_works) device->open_error = "no default output device";
    audio_plugin_api(api_);
    ctx_.set_state(api_.new_state());
    state().make_output = [d = device](bool) { return std::make_unique<ScriptedOutput>(d); };
    for (const char* kind : {"audio.sound_ready", "audio.loop_started"}) bus_->subscribe(99, kind, &keep, this);
    api_.init(ctx_);
    if (load) this->load();
  }
  ~Harness() {
    if (loaded_) unload();
    api_.shutdown(ctx_);
  }

  void load() {
    api_.on_load(ctx_);
    loaded_ = true;
  }
  void unload() {
    api_.on_unload(ctx_);
    bus_->unsubscribe_plugin(1);
    loaded_ = false;
  }
  void publish(std::string_view kind, std::span<const uint8_t> payload) { bus_->publish(kind, payload); }
  void dispatch() { bus_->dispatch(); }
  // One host frame: a dispatch point, then the update hook.
  void frame(float dt = 1.0f / 60.0f) {
    bus_->dispatch();
    api_.update(ctx_, dt);
  }

  // Publishes an assets.loaded of a sound and dispatches it; the answer, when one came.
  std::optional<SoundReady> load_sound(std::vector<uint8_t> file, uint32_t asset_index = 1, bool ok = true) {
    std::vector<uint8_t> payload;
    encode_asset_loaded(AssetLoaded{ok, AssetHandle{asset_index, 1}, 1, AssetKind::Sound,
                                    "s" + std::to_string(asset_index) + ".wav", file},
                        payload);
    size_t before = ready.size();
    publish(kAssetsLoaded, payload);
    dispatch();
    dispatch();  // the answer's delivery
    if (ready.size() == before) return std::nullopt;
    return ready.back();
  }
  void play(SoundId id, float volume = 1.0f) {
    PlaySound p = PlaySound::make(id.index, id.generation);
    p.volume = volume;
    publish(PlaySound::kKind, encode_play_sound(p));
  }
  void loop(SoundId id, uint32_t channel, float fade_in = 0.0f, int32_t sync = -1) {
    PlayLooping p = PlayLooping::make(id.index, id.generation);
    p.channel = channel;
    p.fade_in = fade_in;
    p.sync = sync;
    publish(PlayLooping::kKind, encode_play_looping(p));
  }

  AudioState& state() { return ctx_.state<AudioState>(); }
  Mixer& mixer() { return state().mixer->mixer; }
  PluginContext& context() { return ctx_; }

  std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
  std::vector<SoundReady> ready;
  std::vector<LoopStarted> loop_started;

 private:
  static void keep(void* self, const BusEvent& e) {
    auto* h = static_cast<Harness*>(self);
    if (e.is("audio.sound_ready")) h->ready.push_back(*decode_sound_ready(e.payload()));
    if (e.is("audio.loop_started")) h->loop_started.push_back(*decode_loop_started(e.payload()));
  }

  std::shared_ptr<Bus> bus_ = std::make_shared<Bus>();
  PluginApi api_;
  PluginContext ctx_{1, bus_};
  bool loaded_ = false;
};

inline SoundId id_of(const SoundReady& r) { return SoundId{r.sound_index, r.sound_generation}; }

}  // namespace quarlo::audio::testing
