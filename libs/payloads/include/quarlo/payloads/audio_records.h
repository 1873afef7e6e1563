// audio_records.h: the audio.* message family: the fixed-size sound requests the script's audio namespace
// sends the audio plugin, its sound_ready answer, and the largest sound it keeps. (audio.record is in
// record_requests.h.)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/core/payload.h"

namespace quarlo {

// audio.play, 24 bytes: play a sound once.
struct PlaySound {
  static constexpr std::string_view kKind = "audio.play";
  static constexpr size_t kSize = 24;
  uint32_t sound_index = 0;       // identifier announced in audio.sound_ready
  uint32_t sound_generation = 0;  // second half of the identifier
  float volume = 1.0f;            // gain
  float pitch = 1.0f;             // playback-rate factor
  float pan = 0.0f;               // -1 left .. 1 right
  float lowpass = 0.0f;           // cutoff in Hz; 0: none

  static PlaySound make(uint32_t sound_index, uint32_t sound_generation);
};

// audio.play_looping, 32 bytes (4 reserved at the end): start a loop on a channel.
struct PlayLooping {
  static constexpr std::string_view kKind = "audio.play_looping";
  static constexpr size_t kSize = 32;
  uint32_t sound_index = 0;
  uint32_t sound_generation = 0;
  uint32_t channel = 0;     // 0..7 (0 music, 1 ambient)
  float volume = 1.0f;
  float fade_in = 0.2f;     // seconds
  float lowpass = 0.0f;     // Hz; 0: none
  int32_t sync = -1;        // channel to start in step with; -1: the clip's start

  static PlayLooping make(uint32_t sound_index, uint32_t sound_generation);
  std::optional<int32_t> sync_channel() const;
};

// audio.stop_loop, 8 bytes: fade a channel out.
struct AudioStopLoop {
  static constexpr std::string_view kKind = "audio.stop_loop";
  static constexpr size_t kSize = 8;
  uint32_t channel = 0;
  float fade = 0.3f;  // seconds
};

// audio.set_loop_channel, 20 bytes (2 reserved at the end): change a playing channel.
struct AudioLoopSettings {
  static constexpr std::string_view kKind = "audio.set_loop_channel";
  static constexpr size_t kSize = 20;
  uint32_t channel = 0;
  float volume = 1.0f;      // applied only with has_volume
  float lowpass = 0.0f;     // Hz, applied only with has_lowpass
  float ramp = 0.0f;        // seconds to reach the change
  bool has_volume = false;
  bool has_lowpass = false;

  static AudioLoopSettings make(uint32_t channel);
  AudioLoopSettings with_volume(float v) const;
  AudioLoopSettings with_lowpass(float hz) const;
  AudioLoopSettings with_ramp(float seconds) const;
};

// audio.set_music_volume, 8 bytes: the gain over every loop channel.
struct AudioMusicVolume {
  static constexpr std::string_view kKind = "audio.set_music_volume";
  static constexpr size_t kSize = 8;
  float gain = 1.0f;
  float ramp = 0.0f;  // seconds to reach it; 0: at once
};

// audio.set_master_volume, 4 bytes: the gain over everything, applied at once.
struct AudioMasterVolume {
  static constexpr std::string_view kKind = "audio.set_master_volume";
  static constexpr size_t kSize = 4;
  float gain = 1.0f;
};

// audio.loop_started, 24 bytes (3 reserved after `started`, 7 at the end): published for observers when
// a loop request is handled or a remembered loop restarts.
struct LoopStarted {
  static constexpr std::string_view kKind = "audio.loop_started";
  static constexpr size_t kSize = 24;
  bool started = false;  // a loop voice started (false: clip not playable, or the engine is down)
  uint32_t channel = 0;  // 0..7
  uint32_t sound_index = 0;
  uint32_t sound_generation = 0;
  bool restarted = false;  // a remembered loop restarted at load, not a request
};

// audio.destroy_sound, 8 bytes: the game dropped a sound it generated. The sound leaves the table (its
// id turns stale); plays already started keep its samples until they end.
struct DestroySound {
  static constexpr std::string_view kKind = "audio.destroy_sound";
  static constexpr size_t kSize = 8;
  uint32_t sound_index = 0;
  uint32_t sound_generation = 0;
};

// The largest sound the audio plugin keeps, from a file or made by the game: one longer or larger is
// refused, a file from what its header announces before anything is allocated and again as the samples
// come, a generated one before its samples are made.
inline constexpr uint64_t kMaxSoundSeconds = 300;
inline constexpr uint64_t kMaxSoundBytes = uint64_t{256} << 20;  // decoded, as f32 samples

// audio.sound_ready, the audio plugin's answer to a sound asset: 37 bytes plus the path, then, only on
// a failure with a reason, the reason (u32 length and UTF-8).
struct SoundReady {
  static constexpr std::string_view kKind = "audio.sound_ready";
  bool ok = false;                // decoded and playable
  uint32_t sound_index = 0;       // the sound's id (0, 0 when not ok)
  uint32_t sound_generation = 0;
  AssetHandle asset;              // from the assets.loaded it answers
  std::string path;               // the asset's path, unchanged
  uint64_t frames = 0;            // 0 when not ok
  uint32_t channels = 0;
  uint32_t sample_rate = 0;
  std::string reason;             // why a file that was read became no sound; empty when ok or never read
};

void encode_sound_ready(const SoundReady& r, std::vector<uint8_t>& out);
// Reads up to the path (what the script needs); fails on a short payload or a path that is not UTF-8.
// The counts after the path are read when present and left 0 otherwise; the reason after them is read
// when present and readable, else left empty.
Decoded<SoundReady> decode_sound_ready(std::span<const uint8_t> payload);

std::array<uint8_t, PlaySound::kSize> encode_play_sound(const PlaySound& r);
std::array<uint8_t, PlayLooping::kSize> encode_play_looping(const PlayLooping& r);
std::array<uint8_t, AudioStopLoop::kSize> encode_audio_stop_loop(const AudioStopLoop& r);
std::array<uint8_t, AudioLoopSettings::kSize> encode_audio_loop_settings(const AudioLoopSettings& r);
std::array<uint8_t, AudioMusicVolume::kSize> encode_audio_music_volume(const AudioMusicVolume& r);
std::array<uint8_t, AudioMasterVolume::kSize> encode_audio_master_volume(const AudioMasterVolume& r);
std::array<uint8_t, LoopStarted::kSize> encode_loop_started(const LoopStarted& r);
std::array<uint8_t, DestroySound::kSize> encode_destroy_sound(const DestroySound& r);

// Each fails unless the payload is exactly the record's size.
Decoded<PlaySound> decode_play_sound(std::span<const uint8_t> payload);
Decoded<PlayLooping> decode_play_looping(std::span<const uint8_t> payload);
Decoded<AudioStopLoop> decode_audio_stop_loop(std::span<const uint8_t> payload);
Decoded<AudioLoopSettings> decode_audio_loop_settings(std::span<const uint8_t> payload);
Decoded<AudioMusicVolume> decode_audio_music_volume(std::span<const uint8_t> payload);
Decoded<AudioMasterVolume> decode_audio_master_volume(std::span<const uint8_t> payload);
Decoded<LoopStarted> decode_loop_started(std::span<const uint8_t> payload);
Decoded<DestroySound> decode_destroy_sound(std::span<const uint8_t> payload);

}  // namespace quarlo
