// record_wav.h: the recording's 16-bit stereo WAV, its header complete on disk after every video frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/wav/wav_file.h"

namespace quarlo::audio {

// NaN gives 0; otherwise clamped to -1..1, scaled by 32767 and rounded half away from zero.
int16_t sample_to_i16(float sample);

class RecordWav {
 public:
  // Creates the missing parent folders and the file (a link at the path is refused, not followed).
  // Errors: "{folder}: {error}" or "{path}: {error}".
  static Result<RecordWav> create(const std::filesystem::path& path, uint32_t rate);
  // Converts and writes interleaved stereo samples, then brings the header up to date.
  [[nodiscard]] Result<void> write_frames(std::span<const float> samples);
  [[nodiscard]] Result<void> finish();
  // Deletes the file, only while it is still the one this writer created.
  void remove_own_file();

  const std::filesystem::path& path() const { return path_; }
  uint64_t frames_written() const { return frames_written_; }

 private:
  RecordWav(wav::WavFile file, std::filesystem::path path) : file_(std::move(file)), path_(std::move(path)) {}
  wav::WavFile file_;
  std::filesystem::path path_;
  uint64_t frames_written_ = 0;  // stereo frames
  std::vector<int16_t> converted_;  // reused per frame
};

}  // namespace quarlo::audio
