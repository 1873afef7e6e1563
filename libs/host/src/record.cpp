// record.cpp: the recording driver. The start requests go out at the first iteration, before the
// first frame runs, so the renderer and the audio plugin have both opened when the first wanted frame
// is asked for; frames before -record-from= run normally and are not asked for. The sound's file is
// made before the run (O_EXCL, so it is never a file that was there) and named in both requests; the
// host removes it again only when the recording was not written, since a written MP4's renderer has
// used it up by then, and so a frame folder the run made. A target named like a file (.mp4, .gif) that
// is a folder is refused before the run: nothing could be written there.
#include "quarlo/host/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "quarlo/core/check.h"
#include "quarlo/core/events.h"
#include "quarlo/core/fresh_file.h"
#include "quarlo/core/number_text.h"
#include "quarlo/core/run_temporaries.h"
#include "quarlo/log/log.h"

namespace quarlo::host {
namespace {

namespace fs = std::filesystem;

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

namespace {

// The smallest of the set limits among the frame limit, the time limit in frames and `last_frame`.
uint64_t smallest_frame_limit(uint32_t fps, uint64_t frame_limit, double time_limit, std::optional<uint64_t> last_frame) {
  std::optional<uint64_t> limit;
  auto take = [&](uint64_t v) { limit = limit ? std::min(*limit, v) : v; };
  if (frame_limit > 0) take(frame_limit);
  if (time_limit > 0) {
    double frames = std::ceil(time_limit * fps);
    take(frames >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(frames));
  }
  if (last_frame) take(*last_frame);
  return limit.value_or(0);
}

}  // namespace

uint64_t record_frame_limit(const RecordSession& s, uint64_t frame_limit, double time_limit) {
  return smallest_frame_limit(s.fps, frame_limit, time_limit, s.last_frame);
}

RunFlags recorded_run_flags(const RecordSession& s, RunFlags flags, bool screenshot_beside) {
  flags.max_frames = screenshot_beside ? smallest_frame_limit(s.fps, flags.max_frames, flags.max_seconds, std::nullopt)
                                       : record_frame_limit(s, flags.max_frames, flags.max_seconds);
  flags.max_seconds = 0;
  flags.no_pause_unfocused = true;
  return flags;
}

void RecordSession::on_frame(uint64_t next_frame, Bus& bus) {
  if (!started) {
    started = true;
    QUARLO_CHECK(audio == RecordAudioMode::Off || !sound_path.empty(), "the sound file is claimed before the run");
    bool mp4_sound = audio != RecordAudioMode::Off && recording_is_mp4(path);
    bus.publish(RecordRequest::kKind, encode_record_request(fps, audio, mp4_sound ? sound_path : "", path));
    std::string sound = "no sound";
    if (audio != RecordAudioMode::Off) {
      bus.publish(AudioRecordRequest::kKind, encode_audio_record_request(fps, sound_path));
      sound = fmt::format("sound to {}", sound_path);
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

namespace {

// The first file in a frame folder that the recording would write over: frames.csv, the sound's
// audio.wav (only when sound is recorded), then the first frame-*.png by name; none in a folder that
// does not exist yet.
std::optional<fs::path> taken_in_folder(const fs::path& dir, bool with_sound) {
  std::error_code ec;
  for (const char* name : {"frames.csv", "audio.wav"}) {
    if (!with_sound && std::string_view(name) == "audio.wav") continue;
    if (fs::symlink_status(dir / name, ec).type() != fs::file_type::not_found) return dir / name;
  }
  std::optional<fs::path> first;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with("frame-") && name.ends_with(".png") && (!first || it->path() < *first)) first = it->path();
  }
  return first;
}

}  // namespace

Result<void> RecordSession::claim_sound_file() {
  std::error_code ec;
  if ((recording_is_mp4(path) || recording_is_gif(path)) && fs::is_directory(path, ec))
    return err(fmt::format("{} is a folder, and {} recording is written to a file of that name; name another "
                           "file, or give {}/ to record frames into the folder",
                           path, recording_is_mp4(path) ? "an .mp4" : "a .gif", path));
  if (recording_is_folder(path)) {
    frame_folder = true;
    folder_made = !fs::exists(path, ec);
    if (std::optional<fs::path> taken = taken_in_folder(path, audio != RecordAudioMode::Off))
      return err(fmt::format("{} already exists and the recording would write over it; move it away, or record to "
                             "another folder",
                             taken->string()));
  }
  if (audio == RecordAudioMode::Off) return {};
  std::string wav = recording_wav_path(path);
  if (recording_is_folder(path)) {
    sound_path = wav;  // among the frames: the recording's own file, as they are
    return {};
  }
  bool mp4 = recording_is_mp4(path);
  if ((!mp4 || audio == RecordAudioMode::KeepWav) && fs::symlink_status(wav, ec).type() != fs::file_type::not_found)
    return err(fmt::format("{} already exists and the recording's sound would take its name; move it away, or record "
                           "with -record-audio=off",
                           wav));
  fs::path dir = fs::path(wav).parent_path();
  if (!dir.empty()) {
    fs::create_directories(dir, ec);
    if (ec) return err(fmt::format("{}: {}", dir.string(), ec.message()));
  }
  if (mp4) {
    Result<fs::path, std::error_code> made =
        create_fresh_file(dir.empty() ? fs::path(".") : dir, fs::path(wav).stem().string() + ".sound-", ".wav");
    if (!made) return err(fmt::format("{}: {}", dir.empty() ? "." : dir.string(), made.error().message()));
    sound_path = dir.empty() ? made->filename().string() : made->string();
  } else {
    int fd = ::open(wav.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return err(fmt::format("{}: {}", wav, std::error_code(errno, std::generic_category()).message()));
    ::close(fd);
    sound_path = wav;
    hold_temporary_file(sound_path);  // until the account, as a fresh file is: a process ended mid-run removes it
  }
  sound_claimed = true;
  return {};
}

void RecordSession::release_sound_file() const {
  if (sound_claimed) release_temporary_file(sound_path);
  if (answer && answer->written) return;
  std::error_code ec;
  // The sound of a video that was not written (gone already is fine): made by the claim, or in a frame
  // folder a name the claim found free.
  if (sound_claimed || (frame_folder && !sound_path.empty())) fs::remove(sound_path, ec);
  if (folder_made) fs::remove(path, ec);  // only while empty: the renderer removed its frames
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
