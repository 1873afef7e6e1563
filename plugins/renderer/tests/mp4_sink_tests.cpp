// MP4 recordings: a fake ffmpeg on PATH pins both argument lists, the raw frames on its standard input
// and every failure text; Debian's ffmpeg then encodes an odd-sized recording and adds a WAV fixture,
// checked with ffprobe.
#include "mp4_sink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "quarlo/log/log.h"
#include "quarlo/testing/temp_dir.h"
#include "quarlo/wav/wav_header.h"
#include "record_fixtures.h"
#include "record_writer.h"

namespace quarlo::renderer {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using quarlo::testing::read_file;
using quarlo::testing::TempDir;
using quarlo::testing::write_file;

// Logs each run's arguments (one a line, then "---"); the encode run keeps its standard input in
// ffmpeg.raw; the behaviour comes from ffmpeg.mode. Its videos are the smallest whole MP4s, an index
// box and a media data box of 8 bytes each; "short" and "muxnoindex" exit 0 after writing one cut short
// (a box claiming 64 bytes in 8) or one without an index, as ffmpeg does after a write fails.
constexpr std::string_view kFakeFfmpeg = R"(#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done >> "$0.log"
echo --- >> "$0.log"
for a in "$@"; do last=$a; done
case " $* " in *" -map "*) run=mux;; *) run=encode;; esac
mode=$(cat "$0.mode")
whole() { printf '\000\000\000\010moov\000\000\000\010mdat' > "$last"; }
if [ "$run" = encode ]; then
  case $mode in exit) exit 1;; fail) cat > /dev/null; exit 2;; esac
  cat > "$0.raw"
  if [ "$mode" = short ]; then printf '\000\000\000\100mdat' > "$last"; else whole; fi
  exit 0
fi
case $mode in muxfail) : > "$last"; exit 1;; muxnoindex) printf '\000\000\000\010mdat' > "$last"; exit 0;; esac
whole
exit 0
)";

class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// 0.25 s of a 440 Hz stereo tone at 48 kHz.
std::string wav_fixture() {
  std::vector<uint8_t> pcm;
  for (int i = 0; i < 12000; ++i) {
    auto v = static_cast<int16_t>(8000 * std::sin(i * 2 * 3.14159265 * 440 / 48000));
    for (int ch = 0; ch < 2; ++ch) pcm.insert(pcm.end(), {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)});
  }
  std::vector<uint8_t> file = wav::encode_pcm16_image(48000, 2, pcm);
  return std::string(file.begin(), file.end());
}

struct FakeRun {
  Result<RecordSummary> summary = err(std::string("not run"));
  std::vector<std::string> log;
  std::string raw;
  std::vector<std::string> messages;
};

FakeRun record_with_fake(const TempDir& dir, std::string_view mode, const std::string& path, uint32_t w, uint32_t h,
                         int frames, RecordAudioMode sound, const std::string& sound_file = {}) {
  fs::create_directories(dir / "bin");
  write_file(dir / "bin" / "ffmpeg", kFakeFfmpeg);
  fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
  write_file(dir / "bin" / "ffmpeg.mode", mode);
  fs::remove(dir / "bin" / "ffmpeg.log");
  ScopedPath path_env((dir / "bin").string() + ":/usr/bin:/bin");
  FakeRun r;
  log::ScopedCapture capture;
  Result<RecordWriter> writer = RecordWriter::open(path, 30, sound, sound_file);
  if (!writer) {
    r.summary = err(writer.error());
    r.messages = capture.messages();
    return r;
  }
  for (int i = 1; i <= frames; ++i)
    EXPECT_TRUE(writer->send(solid_frame(w, h, {static_cast<uint8_t>(i), 2, 3}, static_cast<uint64_t>(i))));
  r.summary = RecordWriter::finish(std::move(*writer));
  r.log = lines_of(fs::exists(dir / "bin" / "ffmpeg.log") ? read_file(dir / "bin" / "ffmpeg.log") : "");
  if (fs::exists(dir / "bin" / "ffmpeg.raw")) r.raw = read_file(dir / "bin" / "ffmpeg.raw");
  r.messages = capture.messages();
  return r;
}

bool logged(const FakeRun& r, const std::string& line) {
  return std::find(r.messages.begin(), r.messages.end(), line) != r.messages.end();
}

TEST(Mp4Recording, AFakeFfmpegPinsBothArgumentListsAndTheRawFrames) {
  TempDir dir{"record-mp4-fake"};
  ScopedCwd cwd(dir.path());
  write_file(dir / "-clip.sound.wav", wav_fixture());
  FakeRun r = record_with_fake(dir, "ok", "-clip.mp4", 3, 2, 2, RecordAudioMode::Record, "-clip.sound.wav");
  ASSERT_TRUE(r.summary) << r.summary.error();
  EXPECT_EQ(r.summary->frames, 2u);
  std::vector<std::string> want = ffmpeg_encode_command(3, 2, 30, "-clip.mp4");
  EXPECT_EQ(want, (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                            "rgba", "-s", "3x2", "-r", "30", "-i", "-", "-vf",
                                            "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                            "-preset", "veryfast", "-crf", "20", "-movflags", "+faststart",
                                            "./-clip.mp4"}));
  // The encode writes a fresh temporary beside the video, which the mux reads.
  ASSERT_GT(r.log.size(), want.size());
  std::string staged = r.log[want.size() - 1];
  EXPECT_TRUE(staged.starts_with("./-clip.recording-") && staged.ends_with(".mp4") && staged.size() == 28)
      << "a fresh temporary beside the video: " << staged;
  want.back() = staged;
  want.push_back("---");
  std::vector<std::string> mux{"-hide_banner", "-loglevel", "error", "-y", "-i", staged, "-i", "./-clip.sound.wav",
                               "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "160k",
                               "-shortest", "-movflags", "+faststart"};
  want.insert(want.end(), mux.begin(), mux.end());
  ASSERT_EQ(r.log.size(), want.size() + 2);
  EXPECT_EQ(std::vector<std::string>(r.log.begin(), r.log.begin() + want.size()), want);
  std::string temporary = r.log[want.size()];
  EXPECT_TRUE(temporary.starts_with("./-clip.muxing-") && temporary.ends_with(".mp4") && temporary.size() == 25)
      << "a fresh temporary beside the video: " << temporary;
  EXPECT_EQ(r.log.back(), "---");
  EXPECT_FALSE(fs::exists(staged));
  ASSERT_EQ(r.raw.size(), 3u * 2 * 4 * 2) << "tight RGBA of both frames";
  EXPECT_EQ(static_cast<uint8_t>(r.raw[0]), 1);
  EXPECT_EQ(static_cast<uint8_t>(r.raw[3]), 255);
  EXPECT_EQ(static_cast<uint8_t>(r.raw[24]), 2);
  EXPECT_TRUE(fs::exists(dir / "-clip.mp4"));
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_FALSE(fs::exists(dir / "-clip.sound.wav")) << "mode 0 deletes the sound file";
  EXPECT_TRUE(logged(r, "[renderer] record: sound muxed into -clip.mp4 (AAC 160k)"));
}

TEST(Mp4Recording, AFrameOfAnotherSizeReachesFfmpegAtTheFirstSize) {
  TempDir dir{"record-mp4-resize"};
  fs::create_directories(dir / "bin");
  write_file(dir / "bin" / "ffmpeg", kFakeFfmpeg);
  fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
  write_file(dir / "bin" / "ffmpeg.mode", "ok");
  ScopedPath path_env((dir / "bin").string() + ":/usr/bin:/bin");
  Result<RecordWriter> w = RecordWriter::open((dir / "clip.mp4").string(), 30, RecordAudioMode::Off);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->send(solid_frame(3, 2, {1, 2, 3}, 1)));
  EXPECT_TRUE(w->send(solid_frame(8, 5, {90, 80, 70}, 2, true)));
  Result<RecordSummary> s = RecordWriter::finish(std::move(*w));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->frames, 2u);
  EXPECT_EQ(s->dropped, 0u);
  std::string raw = read_file(dir / "bin" / "ffmpeg.raw");
  ASSERT_EQ(raw.size(), 2u * 3 * 2 * 4) << "both frames at 3 x 2";
  for (size_t i = 24; i < 48; i += 4)
    EXPECT_EQ(raw.substr(i, 4), std::string("\x5a\x50\x46\xff", 4)) << "the second frame's colour, opaque";
}

TEST(Mp4Recording, FailuresOfTheFakeFfmpeg) {
  // The sound file is v.sound.wav; v.wav is the name keep_wav gives it; v.muxing.mp4 and a v.wav that
  // is there are the user's and stay as they were.
  struct Case {
    const char* name;
    std::string_view mode;
    uint32_t w, h;
    bool with_sound, user_wav;
    RecordAudioMode sound;
    std::optional<std::string> error;  // none: the recording is written
    std::string line;                  // a log line that must be there ("" none)
    size_t runs;                       // ffmpeg runs
    bool sound_stays;                  // v.sound.wav is still there
    bool kept;                         // v.wav holds the recorded sound
  } cases[] = {
      {"exits at once, reads nothing", "exit", 200, 100, true, false, RecordAudioMode::Record,
       "ffmpeg stopped taking frames: Broken pipe", "", 1, false, false},
      {"fails at the end", "fail", 4, 4, true, false, RecordAudioMode::Record,
       "ffmpeg failed (exit status: 2); its errors are above", "", 1, false, false},
      {"exits 0 with its video cut short", "short", 4, 4, true, false, RecordAudioMode::Record,
       "ffmpeg left an incomplete video (8 bytes, cut short); its errors are above", "", 1, false, false},
      {"the mux fails", "muxfail", 4, 4, true, false, RecordAudioMode::Record,
       "adding the sound failed: ffmpeg failed (exit status: 1); its errors are above", "", 2, false, false},
      {"the mux exits 0 with no index", "muxnoindex", 4, 4, true, false, RecordAudioMode::Record,
       "adding the sound failed: ffmpeg left an incomplete video (8 bytes, no index); its errors are above", "", 2,
       false, false},
      {"no sound", "ok", 4, 4, false, false, RecordAudioMode::Record, std::nullopt,
       "[renderer] record: no sound was recorded ({d}/v.sound.wav is missing); {d}/v.mp4 stays silent", 1, false, false},
      {"mode 0 removes the sound", "ok", 4, 4, true, false, RecordAudioMode::Record, std::nullopt,
       "[renderer] record: sound muxed into {d}/v.mp4 (AAC 160k)", 2, false, false},
      {"mode 1 keeps it as the .wav", "ok", 4, 4, true, false, RecordAudioMode::KeepWav, std::nullopt,
       "[renderer] record: sound muxed into {d}/v.mp4 (AAC 160k); {d}/v.wav kept", 2, false, true},
      {"mode 1 when a .wav appeared meanwhile", "ok", 4, 4, true, true, RecordAudioMode::KeepWav, std::nullopt,
       "[renderer] record: {d}/v.wav appeared during the recording; the sound stays in {d}/v.sound.wav", 2, true,
       false},
      {"mode 2 never muxes", "ok", 4, 4, true, false, RecordAudioMode::Off, std::nullopt, "", 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir{"record-mp4-fail"};
    std::string d = dir.path().string();
    std::string sound = wav_fixture();
    if (c.with_sound) write_file(dir / "v.sound.wav", sound);
    if (c.user_wav) write_file(dir / "v.wav", "the user's");
    write_file(dir / "v.muxing.mp4", "the user's");
    FakeRun r = record_with_fake(dir, c.mode, d + "/v.mp4", c.w, c.h, 3, c.sound, d + "/v.sound.wav");
    ASSERT_EQ(r.summary.ok(), !c.error) << (r.summary ? "" : r.summary.error());
    if (c.error) {
      EXPECT_EQ(r.summary.error(), *c.error);
    }
    if (!c.line.empty()) {
      std::string line = c.line;
      for (size_t at; (at = line.find("{d}")) != std::string::npos;) line.replace(at, 3, d);
      EXPECT_TRUE(logged(r, line)) << line;
    }
    EXPECT_EQ(static_cast<size_t>(std::count(r.log.begin(), r.log.end(), "---")), c.runs);
    EXPECT_EQ(fs::exists(dir / "v.sound.wav"), c.sound_stays);
    if (c.kept) {
      EXPECT_EQ(read_file(dir / "v.wav"), sound);
    }
    if (c.user_wav) {
      EXPECT_EQ(read_file(dir / "v.wav"), "the user's");
    }
    if (!c.kept && !c.user_wav) {
      EXPECT_FALSE(fs::exists(dir / "v.wav"));
    }
    EXPECT_EQ(read_file(dir / "v.muxing.mp4"), "the user's");
    EXPECT_EQ(fs::exists(dir / "v.mp4"), !c.error) << "a recording that failed leaves nothing at its path";
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) {
      std::string name = e.path().filename().string();
      EXPECT_FALSE(name.starts_with("v.muxing-") || name.starts_with("v.recording-")) << "no temporary left: " << name;
    }
  }
}

TEST(Mp4Recording, WithoutFfmpegOnPathTheRequestFailsAtOnce) {
  TempDir dir{"record-mp4-none"};
  ScopedPath path_env((dir / "empty").string());
  Result<RecordWriter> w = RecordWriter::open((dir / "a.mp4").string(), 30, RecordAudioMode::Record);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), "recording an .mp4 needs ffmpeg, and it is not on PATH: install it, or record to a .gif or a "
                       "directory (out/)");
  EXPECT_FALSE(find_on_path("ffmpeg"));
  unsetenv("PATH");
  EXPECT_FALSE(find_on_path("sh")) << "an unset PATH finds nothing";
}

// Debian's ffmpeg, as a user's recording meets it.
TEST(Mp4Recording, DebiansFfmpegPadsOddSizesAndAddsTheSound) {
  ASSERT_TRUE(find_on_path("ffmpeg") && find_on_path("ffprobe")) << "the setup step installs ffmpeg and ffprobe";
  for (RecordAudioMode mode : {RecordAudioMode::Record, RecordAudioMode::KeepWav}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TempDir dir{"record-mp4-real"};
    write_file(dir / "clip.sound.wav", wav_fixture());
    std::string path = (dir / "clip.mp4").string();
    Result<RecordWriter> w = RecordWriter::open(path, 30, mode, (dir / "clip.sound.wav").string());
    ASSERT_TRUE(w) << w.error();
    for (uint64_t i = 1; i <= 3; ++i) ASSERT_TRUE(w->send(solid_frame(801, 601, {200, 40, 40}, i)));
    Result<RecordSummary> s = RecordWriter::finish(std::move(*w));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->width, 801u);
    EXPECT_EQ(s->frames, 3u);
    std::optional<std::string> streams = program_output(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height", "-of", "csv=p=0", path},
        dir.path());
    ASSERT_TRUE(streams);
    EXPECT_NE(streams->find("h264,video,802,602"), std::string::npos) << *streams;
    EXPECT_NE(streams->find("aac,audio"), std::string::npos) << *streams;
    EXPECT_FALSE(fs::exists(dir / "clip.sound.wav"));
    EXPECT_EQ(fs::exists(dir / "clip.wav"), mode == RecordAudioMode::KeepWav);
  }
}

}  // namespace
}  // namespace quarlo::renderer
