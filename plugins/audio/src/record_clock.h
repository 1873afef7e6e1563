// record_clock.h: how many audio frames each video frame of a recording gets, in integer arithmetic, so
// N video frames always hold exactly floor(N x rate / fps) audio frames.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quarlo::audio {

struct RecordClock {
  uint64_t rate = 1;   // Hz, at least 1
  uint64_t fps = 1;    // video frames per second, at least 1
  uint64_t frame = 0;  // video frames counted

  static RecordClock make(uint64_t rate, uint64_t fps) { return {std::max<uint64_t>(rate, 1), std::max<uint64_t>(fps, 1), 0}; }
  uint64_t frames_at(uint64_t n) const { return n * rate / fps; }
  // The audio frames of the next video frame.
  uint64_t advance() {
    uint64_t a = frames_at(frame);
    ++frame;
    return frames_at(frame) - a;
  }
};

}  // namespace quarlo::audio
