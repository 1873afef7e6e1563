// dump.h: the device-output dump: every block the stream callback produces, as a 32-bit float WAV.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "quarlo/wav/wav_file.h"

namespace quarlo::audio {

struct AudioDump {
  wav::WavFile file;
  uint64_t frames = 0;  // stereo frames written
};

// The dump named by QUARLO_AUDIO_DUMP, or none (variable unset, or the file not creatable: logged).
// `block_samples` sizes the conversion buffer so the stream thread does not allocate.
std::optional<AudioDump> open_audio_dump(uint32_t rate, size_t block_samples);
// Appends one stereo block; a failed write drops that block's count silently.
void write_audio_dump(AudioDump& dump, std::span<const float> block);
// Logs the frame count, completes the header and closes the file.
void close_audio_dump(AudioDump& dump);

}  // namespace quarlo::audio
