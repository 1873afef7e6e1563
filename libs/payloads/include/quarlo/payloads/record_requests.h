// record_requests.h: the recording requests the host sends the renderer and the audio plugin, what a
// recording's target names (an MP4, a folder), and the name of the WAV file that goes with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/core/payload.h"

namespace quarlo {

// The sound of a recording.
enum class RecordAudioMode : uint32_t {
  Record = 0,   // sound recorded into the output
  KeepWav = 1,  // recorded, and its WAV file left beside the output
  Off = 2,      // no sound
};

// renderer.record: u32 fps, u32 sound mode, the sound file as a u32 byte length and its UTF-8 bytes,
// then the target path to the end of the payload.
struct RecordRequest {
  static constexpr std::string_view kKind = "renderer.record";
  uint32_t fps = 0;
  RecordAudioMode audio = RecordAudioMode::Record;
  std::string_view sound_path;  // borrows from the payload: the WAV an MP4's sound is taken from; may be empty
  std::string_view path;        // borrows from the payload
};

// audio.record: u32 fps, then the WAV path to the end of the payload.
struct AudioRecordRequest {
  static constexpr std::string_view kKind = "audio.record";
  uint32_t fps = 0;
  std::string_view path;  // borrows from the payload
};

// audio.record_done: the audio plugin's account of a recording's sound, published when it finishes the
// WAV as it unloads (before the renderer finishes the video, which reads it from the queue): u8 1 when
// the sound was written whole, 0 when it was not, then the reason as UTF-8 to the end (empty for 1).
struct AudioRecordDone {
  static constexpr std::string_view kKind = "audio.record_done";
  bool written = false;
  std::string_view reason;  // borrows from the payload
};

std::vector<uint8_t> encode_record_request(uint32_t fps, RecordAudioMode audio, std::string_view sound_path,
                                           std::string_view path);
std::vector<uint8_t> encode_audio_record_request(uint32_t fps, std::string_view path);

// Each fails on a short payload, an unknown sound mode, a path that is not UTF-8, fps 0 or an empty path
// (a sound path that runs past the end or is not UTF-8 too).
Decoded<RecordRequest> decode_record_request(std::span<const uint8_t> payload);
Decoded<AudioRecordRequest> decode_audio_record_request(std::span<const uint8_t> payload);
std::vector<uint8_t> encode_audio_record_done(bool written, std::string_view reason);
// Fails on an empty payload, a first byte other than 0 or 1, or a reason that is not UTF-8.
Decoded<AudioRecordDone> decode_audio_record_done(std::span<const uint8_t> payload);

// A target ending in ".mp4" in any letter case: encoded by ffmpeg.
bool recording_is_mp4(std::string_view target);
// A target ending in ".gif" in any letter case.
bool recording_is_gif(std::string_view target);
// A target ending in '/' or naming an existing directory: a folder of frames.
bool recording_is_folder(std::string_view target);

// The WAV file beside a recording: "<dir>/audio.wav" for a folder of frames, else the target with its
// extension replaced by (or given) ".wav".
std::string recording_wav_path(std::string_view target);

}  // namespace quarlo
