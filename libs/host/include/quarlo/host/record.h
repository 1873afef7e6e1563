// record.h: the host's recording driver: the recording arguments, the run's frame limit while
// recording, the fixed dt, the start requests to the renderer and the audio plugin, one
// renderer.record_frame per wanted frame, the renderer's answer and the account at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "quarlo/payloads/record_requests.h"
#include "quarlo/payloads/renderer_messages.h"

namespace quarlo {
class Bus;
}

namespace quarlo::host {

inline constexpr uint32_t kRecordDefaultFps = 30;  // -record-fps= absent, unparsable or outside 1..240
inline constexpr uint32_t kRecordMaxFps = 240;

// Present only when -record= gave a non-empty path.
struct RecordSession {
  std::optional<uint64_t> last_frame;  // from -record-to=; none when absent, 0 or unparsable
  std::string path;                    // from -record=
  std::optional<RecordDone> answer;    // the first 20-byte renderer.record_done seen
  uint64_t first_frame = 1;            // from -record-from=; 1 when absent, 0 or unparsable
  uint32_t fps = kRecordDefaultFps;    // from -record-fps=
  bool started = false;                // the start requests have been published
  RecordAudioMode audio = RecordAudioMode::Record;  // from -record-audio=: "keep_wav", "off", else recorded
  uint64_t frames_asked = 0;           // distinct frames renderer.record_frame asked for
  uint64_t last_asked = 0;             // the latest of them; 0 before the first

  // 1 / fps: every frame's dt while recording.
  float frame_interval() const { return 1.0f / static_cast<float>(fps); }
  // frame / fps, seconds.
  double frame_time(uint64_t frame) const { return static_cast<double>(frame) / fps; }
  bool wants_frame(uint64_t frame) const { return frame >= first_frame && (!last_frame || frame <= *last_frame); }
  // At the top of every iteration, with the number of the next frame (frames run so far plus 1): the
  // start requests on the first call, then renderer.record_frame when the frame is wanted.
  void on_frame(uint64_t next_frame, Bus& bus);
  // At the top of every iteration and once after the plugins are unloaded: keeps the first answer.
  void poll(const Bus& bus);
  // An answer came and its ok byte is 0.
  bool refused() const { return answer && !answer->written; }
  // Logs the account; true when the recording was written with every frame asked for (a minimised
  // window asks for the same frame again, which counts once).
  bool finish() const;
};

// -record=, -record-from=, -record-to=, -record-fps=, -record-audio=, a later argument replacing an
// earlier one.
std::optional<RecordSession> parse_record_args(std::span<const std::string> args);

// The smallest of the set limits among the frame limit (above 0), ceil(time limit x fps) (time limit
// above 0) and the last frame; 0 when none is set.
uint64_t record_frame_limit(const RecordSession& session, uint64_t frame_limit, double time_limit);

}  // namespace quarlo::host
