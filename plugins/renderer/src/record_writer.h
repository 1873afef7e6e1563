// record_writer.h: the recording writer: the output kind chosen from the path, the thread
// "quarlo-record" fed through a bounded channel of 16 frames whose send waits while it is full, and the
// account it gives back when the channel closes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/payloads/record_requests.h"

namespace quarlo::renderer {

// The stamp a renderer.record_frame put on the next drawn frame.
struct FrameStamp {
  uint64_t frame = 0;  // the host's frame number
  double time = 0.0;   // seconds, from the request
  double wall = 0.0;   // monotonic seconds since the recording opened; 0 when the clock went back
  std::array<float, 4> clear = {0, 0, 0, 1};  // the frame's clear colour, linear, as its pass clears
};

// One read-back picture, moved to the writer thread.
struct RecordedFrame {
  std::vector<uint8_t> pixels;  // height rows of bytes_per_row bytes, the surface's channel order
  uint64_t frame = 0;
  double time = 0.0, wall = 0.0;
  uint32_t width = 0, height = 0;
  uint64_t bytes_per_row = 0;
  bool bgra = false;  // blue-green-red-alpha bytes
  std::array<uint8_t, 3> bars = {0, 0, 0};  // the clear colour's red, green, blue bytes: the bars around a
                                            // frame fitted into a recording of another size
};

struct RecordKind {
  enum Output : uint8_t { Mp4, Gif, FrameDirectory };
  Output output = FrameDirectory;
  std::string path;  // exactly as the request spelled it
};

// ".mp4" or ".gif" in any case, else a path ending in "/" or naming an existing directory; anything
// else is refused with the path quoted.
Result<RecordKind> record_kind_from_path(std::string_view path);

struct RecordSummary {
  uint32_t width = 0, height = 0;  // the first frame's; 0 x 0 when none came
  uint32_t frames = 0;             // written
  uint32_t dropped = 0;            // frames the writer never took (its thread had stopped)
};

// For tests: runs on the writer thread before it takes its first frame.
using WriterHold = std::function<void()>;

class FrameChannel;

// Main-thread side. `dropped` is touched by the main thread only.
class RecordWriter {
 public:
  static constexpr size_t kCapacity = 16;

  // `sound_file`: the WAV an MP4's sound comes from (given by the request's sender, who made it for
  // this recording). The writer uses it up: muxed and removed, kept under the MP4's .wav name with
  // keep_wav (when that name is still free), or removed when no video came; a failed mux leaves it.
  static Result<RecordWriter> open(std::string_view path, uint32_t fps, RecordAudioMode sound,
                                   std::string_view sound_file = {}, WriterHold hold = {});
  RecordWriter(RecordWriter&&) noexcept;
  RecordWriter& operator=(RecordWriter&&) noexcept;
  ~RecordWriter();

  // Waits while the channel is full, so a writer that falls behind holds the game back instead of
  // losing frames (a recorded frame's dt is fixed, so waiting costs the recording nothing). Only a gone
  // thread or a closed channel drops the frame and counts it; the first drop warns.
  bool send(RecordedFrame frame);
  // Fails the recording for a reason outside the writer (its sound was not written, a frame could not
  // be read back): at finish the output is removed and the account is that reason, unless the writer
  // failed first. Called before finish.
  void fail(std::string reason);
  // Closes the channel, waits for the thread (which drains the queue, finishes the output and, for an
  // MP4, adds the sound) and gives its account. A recording that failed leaves nothing it made.
  static Result<RecordSummary> finish(RecordWriter writer);

  uint32_t dropped() const { return dropped_; }

 private:
  RecordWriter() = default;
  struct Outcome;
  std::shared_ptr<FrameChannel> sender_;  // none after finish
  std::optional<std::thread> thread_;     // none when the thread failed to start
  std::shared_ptr<Outcome> outcome_;      // the thread's result, read after the join
  uint32_t dropped_ = 0;
};

}  // namespace quarlo::renderer
