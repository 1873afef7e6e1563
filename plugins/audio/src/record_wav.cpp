#include "record_wav.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace quarlo::audio {

int16_t sample_to_i16(float sample) {
  if (std::isnan(sample)) return 0;
  float v = std::round(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);  // std::round: halves away from zero
  return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

Result<RecordWav> RecordWav::create(const std::filesystem::path& path, uint32_t rate) {
  std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return err(fmt::format("{}: {}", folder.string(), ec.message()));
  }
  Result<wav::WavFile> file = wav::WavFile::create(path, wav::WavLayout::Pcm16, rate, 2);
  if (!file) return err(fmt::format("{}: {}", path.string(), file.error()));
  return RecordWav(std::move(*file), path);
}

Result<void> RecordWav::write_frames(std::span<const float> samples) {
  converted_.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) converted_[i] = sample_to_i16(samples[i]);
  if (Result<void> w = file_.write_i16(converted_); !w) return w;
  frames_written_ += samples.size() / 2;
  return file_.update_header();
}

Result<void> RecordWav::finish() { return file_.close(); }

void RecordWav::remove_own_file() {
  (void)file_.close();  // the file goes: its header no longer matters
  std::error_code ec;
  if (file_.is_file_at(path_)) std::filesystem::remove(path_, ec);  // a failed removal is ignored
}

}  // namespace quarlo::audio
