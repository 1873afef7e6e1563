// record_sink.h: one recording output as the writer thread drives it: opened at the first frame, fed
// tight RGBA8 frames, finished once when the channel closes (also after a failure).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "quarlo/core/result.h"
#include "record_writer.h"

namespace quarlo::renderer {

// Writer thread only.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Frame `index` (from 1) of the recording, `width` x `height`: the size the sink was opened with,
  // except for a frame directory, which takes every frame at its own size. A failure ends the output.
  virtual Result<void> write_frame(const FrameStamp& stamp, std::span<const uint8_t> rgba, uint32_t width,
                                   uint32_t height, uint32_t index) = 0;
  // Closes files and processes; called once.
  virtual Result<void> finish() = 0;
  // Where the output lies until the finished recording is published at its path: an MP4 is encoded
  // under a fresh temporary name beside it, so a recording that fails leaves nothing at the path.
  // Empty for outputs written in place.
  virtual std::string staged_file() const { return {}; }
};

// The output of `kind` for frames of width x height at `fps`.
Result<std::unique_ptr<RecordSink>> open_record_sink(const RecordKind& kind, uint32_t fps, uint32_t width,
                                                     uint32_t height);

// Each output kind's opener (frame_directory.cpp, gif_sink.cpp, mp4_sink.cpp).
Result<std::unique_ptr<RecordSink>> open_frame_directory(const std::string& path);
Result<std::unique_ptr<RecordSink>> open_gif_file(const std::string& path, uint32_t fps, uint32_t width, uint32_t height);
Result<std::unique_ptr<RecordSink>> open_mp4_encoder(const std::string& path, uint32_t fps, uint32_t width,
                                                     uint32_t height);

}  // namespace quarlo::renderer
