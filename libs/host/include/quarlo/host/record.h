// record.h: the host's recording driver: the recording arguments, the run's frame limit while
// recording, the fixed dt, the start requests to the renderer and the audio plugin, one
// renderer.record_frame per wanted frame, the renderer's answer and the account at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "quarlo/core/result.h"
#include "quarlo/host/run_flags.h"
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
  std::string sound_path;              // the WAV the audio plugin writes; empty: no sound (or not claimed yet)
  bool sound_claimed = false;          // sound_path was made by claim_sound_file, which owns it until the end
  bool frame_folder = false;           // the target is a folder of frames (claim_sound_file)
  bool folder_made = false;            // a frame folder that did not exist before the run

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
  // Before the run: the file the sound goes to, made so that no file already there is replaced. An
  // MP4's sound goes to a fresh temporary beside it (the renderer adds it to the video and removes it,
  // or with keep_wav gives it the .wav name); a GIF's to the .wav beside it, made only when no file has
  // that name; a folder's to audio.wav inside it. A .wav a kept sound would take that already exists
  // refuses the recording, and so does a frame folder that already holds a name the recording writes
  // (frames.csv, frame-*.png, audio.wav when there is sound): the message says which. A target named
  // like a file (.mp4, .gif) that is a folder is refused too.
  Result<void> claim_sound_file();
  // After the account, for a recording that was not written: the claimed sound file is removed, and a
  // frame folder the run made, once the renderer has emptied it.
  void release_sound_file() const;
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

// The run's flags while it records: its limits become that frame limit (a time limit counts recorded
// seconds, not wall time), and it never pauses without focus. Beside a screenshot the last frame ends
// the recording but not the run, which ends once the screenshot is taken too (the loop's end check).
RunFlags recorded_run_flags(const RecordSession& session, RunFlags flags, bool screenshot_beside);

}  // namespace quarlo::host
