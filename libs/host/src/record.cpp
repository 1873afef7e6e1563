// record.cpp: the recording driver. The start requests go out at the first iteration, before the
// first frame runs, so the renderer and the audio plugin have both opened when the first wanted frame
// is asked for; frames before -record-from= run normally and are not asked for.
#include "quarlo/host/record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "quarlo/core/events.h"
#include "quarlo/core/number_text.h"
#include "quarlo/log/log.h"

namespace quarlo::host {
namespace {

constexpr const char* kTarget = "quarlo_host::record";

template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  T v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<RecordSession> parse_record_args(std::span<const std::string> args) {
  constexpr std::string_view path_flag = "-record=", from_flag = "-record-from=", to_flag = "-record-to=",
                             fps_flag = "-record-fps=", audio_flag = "-record-audio=";
  RecordSession s;
  for (std::string_view a : args) {
    if (a.starts_with(path_flag)) {
      s.path = std::string(a.substr(path_flag.size()));
    } else if (a.starts_with(from_flag)) {
      std::optional<uint64_t> v = parse_decimal<uint64_t>(a.substr(from_flag.size()));
      s.first_frame = v && *v != 0 ? *v : 1;
    } else if (a.starts_with(to_flag)) {
      std::optional<uint64_t> v = parse_decimal<uint64_t>(a.substr(to_flag.size()));
      s.last_frame = v && *v != 0 ? v : std::nullopt;
    } else if (a.starts_with(fps_flag)) {
      std::optional<uint32_t> v = parse_decimal<uint32_t>(a.substr(fps_flag.size()));
      s.fps = v && *v >= 1 && *v <= kRecordMaxFps ? *v : kRecordDefaultFps;
    } else if (a.starts_with(audio_flag)) {
      std::string_view v = a.substr(audio_flag.size());
      s.audio = v == "off" ? RecordAudioMode::Off : v == "keep_wav" ? RecordAudioMode::KeepWav : RecordAudioMode::Record;
    }
  }
  if (s.path.empty()) return std::nullopt;
  return s;
}

uint64_t record_frame_limit(const RecordSession& s, uint64_t frame_limit, double time_limit) {
  std::optional<uint64_t> limit;
  auto take = [&](uint64_t v) { limit = limit ? std::min(*limit, v) : v; };
  if (frame_limit > 0) take(frame_limit);
  if (time_limit > 0) {
    double frames = std::ceil(time_limit * s.fps);
    take(frames >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(frames));
  }
  if (s.last_frame) take(*s.last_frame);
  return limit.value_or(0);
}

void RecordSession::on_frame(uint64_t next_frame, Bus& bus) {
  if (!started) {
    started = true;
    bus.publish(RecordRequest::kKind, encode_record_request(fps, audio, path));
    std::string sound = "no sound";
    if (audio != RecordAudioMode::Off) {
      std::string wav = recording_wav_path(path);
      bus.publish(AudioRecordRequest::kKind, encode_audio_record_request(fps, wav));
      sound = fmt::format("sound to {}", wav);
    }
    QLOG(Info, kTarget, "[host] record: {} at {} fps from frame {}{} (fixed dt {} s), {}", path, fps, first_frame,
         last_frame ? fmt::format(" to {}", *last_frame) : std::string(), number_text(frame_interval()), sound);
  }
  if (!wants_frame(next_frame)) return;
  bus.publish(RecordFrame::kKind, encode_record_frame({next_frame, frame_time(next_frame)}));
  if (next_frame > last_asked) {
    last_asked = next_frame;
    ++frames_asked;
  }
}

void RecordSession::poll(const Bus& bus) {
  if (answer) return;
  for (const BusEvent& e : bus.pending()) {
    if (!e.is(RecordDone::kKind)) continue;
    if (auto d = decode_record_done(e.payload())) {
      answer = *d;
      return;
    }
  }
}

bool RecordSession::finish() const {
  if (!answer) {
    QLOG(Error, kTarget, "[host] record: the renderer gave no account of {} (is it built with -DQUARLO_WINDOWED=ON?)",
         path);
    return false;
  }
  if (!answer->written) {
    QLOG(Error, kTarget, "[host] record: {} was not written", path);
    return false;
  }
  // Frames the renderer never wrote count as lost whether or not it counted them as dropped (a frame
  // it could not draw or read back is in neither count).
  uint64_t asked = std::max<uint64_t>(frames_asked, uint64_t{answer->frames} + answer->dropped);
  uint64_t lost = asked - std::min<uint64_t>(asked, answer->frames);
  if (lost > 0) {
    QLOG(Error, kTarget, "[host] record: {} frames ({}x{}) written to {}, but {} of the {} frames asked for were lost",
         answer->frames, answer->width, answer->height, path, lost, asked);
    return false;
  }
  QLOG(Info, kTarget, "[host] record: {} frames ({}x{}) written to {}", answer->frames, answer->width, answer->height,
       path);
  return true;
}

}  // namespace quarlo::host
