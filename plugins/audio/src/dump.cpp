// dump.cpp: the dump's header is written with sizes of 0 and completed when the stream closes.
#include "dump.h"

#include <cstdlib>

#include "quarlo/log/log.h"

namespace quarlo::audio {
namespace {
constexpr std::string_view kTarget = "quarlo_plugin_audio::dump";
constexpr const char* kDumpVariable = "QUARLO_AUDIO_DUMP";
}  // namespace

std::optional<AudioDump> open_audio_dump(uint32_t rate, size_t block_samples) {
  const char* path = std::getenv(kDumpVariable);
  if (!path || !*path) return std::nullopt;
  Result<wav::WavFile> file = wav::WavFile::create(path, wav::WavLayout::Float32, rate, 2);
  if (!file) {
    QLOG(Error, kTarget, "[audio] {}: cannot create {}: {}", kDumpVariable, path, file.error());
    return std::nullopt;
  }
  QLOG(Info, kTarget, "[audio] dumping device output to {}", path);
  file->reserve(block_samples);
  return AudioDump{std::move(*file), 0};
}

void write_audio_dump(AudioDump& dump, std::span<const float> block) {
  if (dump.file.write_f32(block)) dump.frames += block.size() / 2;
}

void close_audio_dump(AudioDump& dump) {
  QLOG(Info, kTarget, "[audio] dump closed: {} frames written", dump.frames);
  (void)dump.file.close();  // nothing is left to tell: write errors in the dump are not reported
}

}  // namespace quarlo::audio
