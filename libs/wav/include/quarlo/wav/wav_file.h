// wav_file.h: a WAV file written as it grows: the header is written first with sizes of 0 and brought up
// to date on demand, so the file is a complete WAV after every update.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/wav/wav_header.h"

namespace quarlo::wav {

class WavFile {
 public:
  // Creates or truncates the file. A symbolic link at the path is refused, never followed. Errors are
  // the system's text.
  static Result<WavFile> create(const std::filesystem::path& path, WavLayout layout, uint32_t sample_rate,
                                uint16_t channels);
  WavFile(WavFile&& other) noexcept;
  WavFile& operator=(WavFile&& other) noexcept;
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;
  ~WavFile();  // closes without touching the header

  // Room for this many samples in the conversion buffer, so later writes of at most that many allocate
  // nothing (the device dump writes on the stream thread).
  void reserve(size_t samples);
  // Appends samples in the file's layout: floats as f32 (Float32), i16 values (Pcm16). The data reaches
  // the file before the call returns; nothing is buffered.
  [[nodiscard]] Result<void> write_f32(std::span<const float> samples);
  [[nodiscard]] Result<void> write_i16(std::span<const int16_t> samples);
  // Rewrites the header's sizes for the data written so far.
  [[nodiscard]] Result<void> update_header();
  // Updates the header and closes the file; later calls do nothing.
  [[nodiscard]] Result<void> close();

  // True while the file at `path` is still the one this writer created (same device and inode).
  bool is_file_at(const std::filesystem::path& path) const;
  uint64_t data_bytes() const { return data_bytes_; }

 private:
  WavFile(int fd, WavLayout layout, uint32_t rate, uint16_t channels, dev_t dev, ino_t ino);
  Result<void> append(size_t count);

  int fd_ = -1;
  WavLayout layout_ = WavLayout::Pcm16;
  uint32_t rate_ = 0;
  uint16_t channels_ = 0;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  uint64_t data_bytes_ = 0;     // sample bytes written
  std::vector<uint8_t> bytes_;  // conversion buffer, reused
};

}  // namespace quarlo::wav
