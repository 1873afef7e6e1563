// record_sink.h: one recording output as the writer thread drives it: opened at the first frame, fed
// tight RGBA8 frames, finished once when the channel closes (also after a failure), then either
// published at its path or discarded, so that a recording that failed leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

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
  // After a finish that succeeded: makes the output whole at the recording's path (a GIF or an MP4 is
  // written under a temporary name beside it and renamed there only now; an MP4 gets its sound first).
  // On failure nothing the recording made is left at the path; discard removes the rest.
  virtual Result<void> publish() = 0;
  // After any failure, also one of publish: removes every file the output made (an MP4's sound too).
  virtual void discard() = 0;
};

// An MP4's sound, handed to the writer by the request: the WAV to add, and the name it is given
// afterwards (empty: it is removed).
struct Mp4Sound {
  std::string file;     // empty: a silent video
  std::string keep_as;  // keep_wav's .wav beside the video
};

// The output of `kind` for frames of width x height at `fps` (an MP4 with `sound`).
Result<std::unique_ptr<RecordSink>> open_record_sink(const RecordKind& kind, uint32_t fps, uint32_t width,
                                                     uint32_t height, const Mp4Sound& sound = {});

// Each output kind's opener (frame_directory.cpp, gif_sink.cpp, mp4_sink.cpp).
Result<std::unique_ptr<RecordSink>> open_frame_directory(const std::string& path);
Result<std::unique_ptr<RecordSink>> open_gif_file(const std::string& path, uint32_t fps, uint32_t width, uint32_t height);
Result<std::unique_ptr<RecordSink>> open_mp4_encoder(const std::string& path, uint32_t fps, uint32_t width,
                                                     uint32_t height, Mp4Sound sound);

// A fresh empty file beside `target`, named after it: <stem><infix>XXXXXX<extension>, never a file
// that was there; the folder must exist. Failure: "{folder}: {error}".
Result<std::filesystem::path> stage_beside(const std::string& target, std::string_view infix,
                                           std::string_view extension);
// Renames a finished `staged` file onto `target`; failure: "replacing {target}: {error}".
Result<void> rename_onto(const std::filesystem::path& staged, const std::string& target);
// Creates the parent folder of a file output (and its parents) when the path has one; failure:
// "{folder}: {error}".
Result<void> make_parent_folder(const std::string& path);

}  // namespace quarlo::renderer
