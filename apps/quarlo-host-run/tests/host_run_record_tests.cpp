// Recordings through quarlo-host-run as a new user makes them: a Teal game whose white square moves 4
// pixels right every frame, recorded in a window on a private X server into a frame folder, a GIF and
// an MP4 with sound, each checked frame by frame; an MP4 behind an encoder slower than the game, and a
// window resized mid-recording, lose no frame, and one resized to another aspect keeps its shapes; a
// terminal's Ctrl-C mid-MP4 still gives the whole MP4 with its sound; a frame folder holding a file
// the recording would write is refused; a screenshot and a recording beside it both finish, in either
// order; headless, the
// recording is refused before the game starts.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "host_run_game.h"
#include "quarlo/testing/child_process.h"
#include "quarlo/testing/png.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;
using testing::TempDir;

constexpr uint32_t kWidth = 64, kHeight = 48;
constexpr std::string_view kProject = "name = \"Mover\"\nentry = \"main.tl\"\n[window]\nwidth = 64\nheight = 48\n";

// Frame n (from 1) draws an 8 x 8 white square at x = 4n, y = 20 on black.
constexpr std::string_view kMain = R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
local n = 0
function Game.draw()
   n = n + 1
   quarlo.draw.clear({ r = 0, g = 0, b = 0 })
   quarlo.draw.rect(n * 4, 20, 8, 8, { r = 1, g = 1, b = 1 })
end
return Game
)";

struct RecordedRun {
  testing::RunResult result;
  fs::path dir;
};

RecordedRun record(const TempDir& dir, const std::vector<std::string>& args, const std::string& display) {
  return {testing::run_host_game(dir, kProject, kMain, args, display), dir.path()};
}

// The left edge of the bright run on row `y` of a grey-level picture, or -1.
int left_edge(const std::vector<uint8_t>& grey, uint32_t width, uint32_t y) {
  for (uint32_t x = 0; x < width; ++x)
    if (grey[y * width + x] > 128) return static_cast<int>(x);
  return -1;
}

std::optional<std::vector<uint8_t>> png_grey(const fs::path& path) {
  std::optional<quarlo::testing::Png> png = quarlo::testing::read_png(path);
  if (!png || png->width != kWidth || png->height != kHeight) return std::nullopt;
  std::vector<uint8_t> grey;
  for (size_t i = 0; i < png->rgba.size(); i += 4) grey.push_back(png->rgba[i + 1]);
  return grey;
}

// The grey picture of every frame of a recorded GIF or MP4 (by the extension of `target`), each
// width x height.
std::vector<std::vector<uint8_t>> grey_frames(const TempDir& dir, const std::string& target, uint32_t width,
                                              uint32_t height) {
  std::vector<std::vector<uint8_t>> frames;
  const size_t size = size_t{width} * height;
  if (target.ends_with(".gif")) {
    int code = 0;
    GifFileType* gif = DGifOpenFileName((dir / target).c_str(), &code);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
      ADD_FAILURE() << target << " does not read as a GIF";
      if (gif) DGifCloseFile(gif, &code);
      return frames;
    }
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& img = gif->SavedImages[i];
      EXPECT_EQ(img.ImageDesc.Width, static_cast<int>(width));
      EXPECT_EQ(img.ImageDesc.Height, static_cast<int>(height));
      std::vector<uint8_t> grey;
      for (size_t p = 0; p < size; ++p) grey.push_back(gif->SColorMap->Colors[img.RasterBits[p]].Green);
      frames.push_back(grey);
    }
    DGifCloseFile(gif, &code);
    return frames;
  }
  testing::RunResult decode =
      run_program("/usr/bin/ffmpeg",
                  {"-v", "error", "-i", (dir / target).string(), "-f", "rawvideo", "-pix_fmt", "gray",
                   (dir / "frames.raw").string()},
                  {{"PATH", "/usr/bin:/bin"}}, dir.path(), dir / "out");
  EXPECT_EQ(decode.exit_code, 0) << decode.err;
  std::string raw = read_file(dir / "frames.raw");
  EXPECT_EQ(raw.size() % size, 0u) << "whole frames of " << width << " x " << height;
  for (size_t at = 0; at + size <= raw.size(); at += size) frames.emplace_back(raw.begin() + at, raw.begin() + at + size);
  return frames;
}

class HostRunRecord : public ::testing::Test {
 protected:
  platform::testing::XvfbDisplay x;
};

TEST_F(HostRunRecord, AFrameFolderHoldsTheChosenFrames) {
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-record-dir"};
  RecordedRun r = record(dir, {"-record=shots/", "-record-from=3", "-record-to=6", "-record-audio=off"}, x.display());
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_NE(r.result.err.find("[host] frame limit reached (6), exiting"), std::string::npos) << r.result.err;
  EXPECT_NE(r.result.err.find("[host] record: 4 frames (64x48) written to shots/"), std::string::npos) << r.result.err;
  EXPECT_EQ(read_file(dir / "shots" / "frames.csv").substr(0, 48), "index,frame,time,wall,width,height\n1,3,0.100000,");
  for (uint32_t i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    std::optional<std::vector<uint8_t>> grey = png_grey(dir / "shots" / fmt::format("frame-{:06}.png", i));
    ASSERT_TRUE(grey);
    EXPECT_EQ(left_edge(*grey, kWidth, 24), static_cast<int>(4 * (i + 2))) << "frame " << i + 2;
    EXPECT_EQ(left_edge(*grey, kWidth, 10), -1);
  }
  EXPECT_FALSE(fs::exists(dir / "shots" / "frame-000005.png"));
}

// A screenshot and a recording beside it never cut each other short, in either order: the run goes on
// until both are done, and both are written.
TEST_F(HostRunRecord, AScreenshotAndARecordingBesideItBothFinish) {
  ASSERT_TRUE(x.ok()) << x.error();
  struct Case {
    const char* name;
    uint32_t shot_frame, last_frame;
    std::string going_on;  // what the run says when the first of the two is done
  } cases[] = {
      {"the screenshot first", 3, 8, "[host] screenshot done; the run goes on to the end of the recording\n"},
      {"the screenshot after the recording's last frame", 10, 5,
       "[host] record: frame 5 was the last to record; the run goes on for the screenshot\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir{"-record-shot"};
    RecordedRun r = record(dir,
                           {"-screenshot=shot.png", fmt::format("-screenshot-frame={}", c.shot_frame), "-record=shots/",
                            fmt::format("-record-to={}", c.last_frame), "-record-audio=off"},
                           x.display());
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_NE(r.result.err.find(c.going_on), std::string::npos) << r.result.err;
    EXPECT_NE(r.result.err.find("[host] screenshot and recording done, exiting\n"), std::string::npos) << r.result.err;
    EXPECT_NE(r.result.err.find(fmt::format("[host] record: {} frames (64x48) written to shots/\n", c.last_frame)),
              std::string::npos)
        << r.result.err;
    std::optional<std::vector<uint8_t>> shot = png_grey(dir / "shot.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(left_edge(*shot, kWidth, 24), static_cast<int>(4 * (c.shot_frame + 1))) << "the frame after the chosen one";
    std::optional<std::vector<uint8_t>> last = png_grey(dir / "shots" / fmt::format("frame-{:06}.png", c.last_frame));
    ASSERT_TRUE(last);
    EXPECT_EQ(left_edge(*last, kWidth, 24), static_cast<int>(4 * c.last_frame));
    EXPECT_FALSE(fs::exists(dir / "shots" / fmt::format("frame-{:06}.png", c.last_frame + 1)));
  }
}

TEST_F(HostRunRecord, AGifPlaysTheGameFrameByFrame) {
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-record-gif"};
  RecordedRun r = record(dir, {"-record=anim.gif", "-max-frames=5"}, x.display());
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  int code = 0;
  GifFileType* gif = DGifOpenFileName((dir / "anim.gif").c_str(), &code);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  ASSERT_EQ(gif->ImageCount, 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const SavedImage& img = gif->SavedImages[i];
    std::vector<uint8_t> grey(img.RasterBits, img.RasterBits + kWidth * kHeight);
    for (uint8_t& g : grey) g = g == 251 ? 255 : 0;
    EXPECT_EQ(left_edge(grey, kWidth, 24), 4 * (i + 1));
  }
  DGifCloseFile(gif, &code);
}

TEST_F(HostRunRecord, AnMp4WithItsSound) {
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-record-mp4"};
  // The user's files of the names the sound and the mux could have taken stay as they are.
  testing::write_file(dir / "clips" / "clip.wav", "the user's");
  testing::write_file(dir / "clips" / "clip.muxing.mp4", "the user's too");
  RecordedRun r = record(dir, {"-record=clips/clip.mp4", "-max-frames=6"}, x.display());
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_NE(r.result.err.find("[renderer] record: sound muxed into clips/clip.mp4 (AAC 160k)\n"), std::string::npos)
      << r.result.err;
  EXPECT_TRUE(read_file(dir / "clips" / "clip.wav") == "the user's");
  EXPECT_TRUE(read_file(dir / "clips" / "clip.muxing.mp4") == "the user's too");
  std::set<std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir / "clips")) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"clip.mp4", "clip.wav", "clip.muxing.mp4"})) << "no temporary left";
  testing::RunResult probe =
      run_program("/usr/bin/ffprobe",
                  {"-v", "error", "-show_entries", "stream=codec_type,width,height,r_frame_rate,nb_frames", "-of",
                   "csv=p=0", (dir / "clips" / "clip.mp4").string()},
                  {{"PATH", "/usr/bin:/bin"}}, dir.path(), dir / "out");
  EXPECT_NE(probe.out.find("video,64,48,30/1,6"), std::string::npos) << probe.out << probe.err;
  EXPECT_NE(probe.out.find("audio"), std::string::npos) << probe.out;
  std::vector<std::vector<uint8_t>> frames = grey_frames(dir, "clips/clip.mp4", kWidth, kHeight);
  ASSERT_EQ(frames.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t>& grey = frames[i];
    EXPECT_NEAR(left_edge(grey, kWidth, 24), 4 * (i + 1), 1) << "lossy, but the square is where it was drawn";
  }
}

// The streams of a media file as ffprobe lists them: type, frame count and duration in seconds.
struct Stream {
  std::string type;
  uint64_t frames = 0;
  double seconds = 0;
};
std::vector<Stream> probe_streams(const fs::path& file, const fs::path& scratch) {
  testing::RunResult r = run_program("/usr/bin/ffprobe",
                                     {"-v", "error", "-count_packets", "-show_entries",
                                      "stream=codec_type,duration,nb_read_packets", "-of", "csv=p=0", file.string()},
                                     {{"PATH", "/usr/bin:/bin"}}, scratch, scratch);
  std::vector<Stream> streams;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    Stream st;
    std::istringstream fields(line);
    std::string seconds, frames;
    std::getline(fields, st.type, ',');
    std::getline(fields, seconds, ',');
    std::getline(fields, frames, ',');
    st.seconds = std::atof(seconds.c_str());
    st.frames = std::strtoull(frames.c_str(), nullptr, 10);
    streams.push_back(st);
  }
  return streams;
}

// An encoder slower than the game: the ffmpeg on PATH is a stand-in that takes its frames slowly.
std::map<std::string, std::string> slow_encoder_path(const TempDir& dir) {
  fs::create_directories(dir / "slow");
  fs::copy_file(QUARLO_SLOW_FFMPEG_EXE, dir / "slow" / "ffmpeg");
  return {{"PATH", (dir / "slow").string() + ":/usr/bin:/bin"}};
}

TEST_F(HostRunRecord, AnMp4KeepsEveryFrameAndItsSoundBehindASlowEncoder) {
  ASSERT_TRUE(x.ok()) << x.error();
  struct Case {
    uint32_t width, height, fps, frames;
    uint32_t encoded_width, encoded_height;  // even sides
  } cases[] = {{321, 241, 30, 60, 322, 242}, {640, 360, 60, 90, 640, 360}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    TempDir dir{"-record-slow"};
    std::string project =
        fmt::format("name = \"Mover\"\nentry = \"main.tl\"\n[window]\nwidth = {}\nheight = {}\n", c.width, c.height);
    testing::RunResult r = testing::run_host_game(
        dir, project, kMain,
        {"-record=clip.mp4", fmt::format("-record-to={}", c.frames), fmt::format("-record-fps={}", c.fps),
         "-record-audio=keep_wav"},
        x.display(), slow_encoder_path(dir));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(fmt::format("[host] record: {} frames ({}x{}) written to clip.mp4\n", c.frames, c.width,
                                     c.height)),
              std::string::npos)
        << r.err;
    double seconds = static_cast<double>(c.frames) / c.fps;
    std::vector<Stream> streams = probe_streams(dir / "clip.mp4", dir / "out");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].type, "video");
    EXPECT_EQ(streams[0].frames, c.frames);
    EXPECT_NEAR(streams[0].seconds, seconds, 1e-6);
    EXPECT_EQ(streams[1].type, "audio");
    EXPECT_NEAR(streams[1].seconds, seconds, 1e-3);
    std::string wav = read_file(dir / "clip.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ((wav.size() - 44) / 4, uint64_t{c.frames} * 48000 / c.fps) << "exactly the sound of the frames";
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
      EXPECT_TRUE(e.is_directory() || e.path().filename() == "clip.mp4" || e.path().filename() == "clip.wav")
          << "no temporary left: " << e.path();
  }
}

// While recording, -max-seconds counts recorded seconds for game code too: a recording that takes far
// longer than its limit in wall time (the encoder is slow) stops none of its game code. The stand-in's
// pauses alone take 2 s here, longer than the limit and its grace, however fast the machine.
TEST_F(HostRunRecord, ARecordingsTimeLimitCountsRecordedSecondsForGameCode) {
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-record-limit"};
  constexpr std::string_view busy = R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
function Game.update(_dt: number)
   local n = 0
   for i = 1, 150000 do n = n + i end  -- long enough for the stop hook to look every frame
end
function Game.draw() quarlo.draw.clear({ r = 0.2, g = 0.3, b = 0.4 }) end
return Game
)";
  testing::RunResult r = testing::run_host_game(
      dir, "name = \"Busy\"\nentry = \"main.tl\"\n[window]\nwidth = 640\nheight = 360\n", busy,
      {"-record=clip.mp4", "-record-fps=240", "-max-seconds=0.3", "-record-audio=off"}, x.display(),
      slow_encoder_path(dir));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("time limit"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[host] record: 72 frames (640x360) written to clip.mp4\n"), std::string::npos) << r.err;
}

TEST_F(HostRunRecord, AKeptSoundNeverTakesTheNameOfAUsersFile) {
  ASSERT_TRUE(x.ok()) << x.error();
  struct Case {
    std::vector<std::string> args;
    std::string wav, output;
  } cases[] = {
      {{"-record=clips/clip.mp4", "-record-audio=keep_wav"}, "clips/clip.wav", "clips/clip.mp4"},
      {{"-record=anim.gif"}, "anim.wav", "anim.gif"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.output);
    TempDir dir{"-record-taken"};
    testing::write_file(dir / c.wav, "the user's");
    c.args.push_back("-max-frames=3");
    RecordedRun r = record(dir, c.args, x.display());
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_NE(r.result.err.find("[host] record: " + c.wav +
                                " already exists and the recording's sound would take its name; move it away, or "
                                "record with -record-audio=off\n"),
              std::string::npos)
        << r.result.err;
    EXPECT_EQ(r.result.err.find("[script] loaded"), std::string::npos) << "refused before the game starts";
    EXPECT_TRUE(read_file(dir / c.wav) == "the user's");
    EXPECT_FALSE(fs::exists(dir / c.output));
  }
}

// Goes fullscreen (the private X server's 1024 x 768) at frame 5; frame n draws a white rectangle on
// black, `rect` giving its x, y, width and height (Teal, in terms of n).
std::string resizing_main(std::string_view rect) {
  return fmt::format(R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {{}}
local n = 0
function Game.draw()
   n = n + 1
   if n == 5 then quarlo.window.set_fullscreen(true) end
   quarlo.draw.clear({{ r = 0, g = 0, b = 0 }})
   quarlo.draw.rect({}, {{ r = 1, g = 1, b = 1 }})
end
return Game
)",
                     rect);
}


TEST_F(HostRunRecord, AWindowResizedMidRecordingLosesNoFrame) {
  ASSERT_TRUE(x.ok()) << x.error();
  constexpr uint32_t kFrames = 20;
  for (std::string target : {"shots/", "anim.gif", "clip.mp4"}) {
    SCOPED_TRACE(target);
    TempDir dir{"-record-resize"};
    testing::RunResult r = testing::run_host_game(
        dir, kProject, resizing_main("n * 2, 20, 8, 8"),
        {"-record=" + target, fmt::format("-max-frames={}", kFrames), "-record-audio=off"}, x.display());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(fmt::format("[host] record: {} frames (64x48) written to {}\n", kFrames, target)),
              std::string::npos)
        << r.err;
    // The grey picture of each recorded frame at 64 x 48 (the GIF and the MP4 only).
    std::vector<std::vector<uint8_t>> frames;
    if (target == "shots/") {
      std::istringstream csv(read_file(dir / "shots" / "frames.csv"));
      std::string line;
      std::getline(csv, line);
      EXPECT_EQ(line, "index,frame,time,wall,width,height");
      std::vector<std::string> sizes;
      for (uint32_t i = 1; std::getline(csv, line); ++i) {
        SCOPED_TRACE(line);
        size_t comma = line.rfind(',', line.rfind(',') - 1);  // before the last two columns
        std::string size = line.substr(comma + 1);
        std::optional<quarlo::testing::Png> png = quarlo::testing::read_png(dir / "shots" / fmt::format("frame-{:06}.png", i));
        ASSERT_TRUE(png);
        EXPECT_EQ(size, fmt::format("{},{}", png->width, png->height)) << "each row gives its frame's size";
        sizes.push_back(size);
      }
      ASSERT_EQ(sizes.size(), kFrames);
      EXPECT_EQ(sizes.front(), "64,48");
      EXPECT_EQ(sizes.back(), "1024,768") << "the frames after the resize at their own size";
    } else {
      frames = grey_frames(dir, target, kWidth, kHeight);
      EXPECT_EQ(frames.size(), kFrames);
    }
    for (size_t i = 0; i < frames.size(); ++i)
      EXPECT_NEAR(left_edge(frames[i], kWidth, 24), 2 * static_cast<int>(i + 1), 1)
          << "frame " << i + 1 << ", scaled back to the recording's size where it was drawn";
  }
}

// A 160 x 100 view (8:5) that goes fullscreen (the private X server's 1024 x 768, 4:3) at frame 5,
// with a 40 x 40 square where the view has room for it.
constexpr std::string_view kSquareProject =
    "name = \"Square\"\nentry = \"main.tl\"\n[window]\nwidth = 160\nheight = 100\n";

// The width and height of the bright pixels' bounding box of a grey picture.
std::pair<int, int> bright_box(const std::vector<uint8_t>& grey, uint32_t width, uint32_t height) {
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if (grey[y * width + x] > 128) {
        x0 = std::min(x0, int(x)), y0 = std::min(y0, int(y));
        x1 = std::max(x1, int(x)), y1 = std::max(y1, int(y));
      }
  return x1 < 0 ? std::pair{0, 0} : std::pair{x1 - x0 + 1, y1 - y0 + 1};
}

TEST_F(HostRunRecord, ARecordingResizedToAnotherAspectKeepsItsShapes) {
  ASSERT_TRUE(x.ok()) << x.error();
  constexpr uint32_t kFrames = 10, kW = 160, kH = 100;
  for (std::string target : {"anim.gif", "clip.mp4"}) {
    SCOPED_TRACE(target);
    TempDir dir{"-record-aspect"};
    testing::RunResult r = testing::run_host_game(
        dir, kSquareProject, resizing_main("60, 30, 40, 40"),
        {"-record=" + target, fmt::format("-max-frames={}", kFrames), "-record-audio=off"}, x.display());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (target == "clip.mp4") {
      std::vector<Stream> streams = probe_streams(dir / "clip.mp4", dir / "out");
      ASSERT_EQ(streams.size(), 1u);
      EXPECT_EQ(streams[0].frames, kFrames);
    }
    std::vector<std::vector<uint8_t>> frames = grey_frames(dir, target, kW, kH);
    ASSERT_EQ(frames.size(), kFrames);
    auto [w0, h0] = bright_box(frames.front(), kW, kH);
    EXPECT_NEAR(w0, 40, 1);
    EXPECT_NEAR(h0, 40, 1);
    // Fullscreen, the view fills 1024 x 640 between bars; fitted back into 160 x 100 it is 133 x 83
    // between bars of its own, and the square 33 x 33.
    auto [w, h] = bright_box(frames.back(), kW, kH);
    EXPECT_NEAR(w, 33, 2) << "the square " << w << " x " << h;
    EXPECT_NEAR(h, 33, 2) << "the square " << w << " x " << h;
    EXPECT_LE(std::abs(w - h), 2) << "not squeezed: " << w << " x " << h;
  }
}

// A terminal's Ctrl-C signals the whole foreground process group: the runner finishes the recording
// as for any other stop, and ffmpeg, in a group of its own, is not cut short.
TEST_F(HostRunRecord, CtrlCMidMp4GivesTheWholeMp4WithItsSound) {
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-record-sigint"};
  testing::write_file(dir / "game" / "quarlo.toml", kProject);
  testing::write_file(dir / "game" / "main.tl", kMain);
  fs::create_directories(dir / "out");
  std::map<std::string, std::string> env{{"HOME", (dir / "home").string()},
                                         {"XDG_DATA_HOME", (dir / "data").string()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"SDL_AUDIODRIVER", "dummy"},
                                         {"QUARLO_LOG", "info"},  // the account lines are info
                                         {"DISPLAY", x.display()}};
  quarlo::testing::ChildProcess run(QUARLO_HOST_RUN_EXE, {(dir / "game").string(), "-record=clip.mp4"}, env,
                                    dir.path(), dir / "out" / "stdout.txt", dir / "out" / "stderr.txt", true);
  ASSERT_TRUE(run.started());
  // Mid-recording: ffmpeg has written encoded frames into the file it makes beside clip.mp4.
  auto encoding = [&] {
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("clip.recording-") && e.file_size() > 0) return true;
    return false;
  };
  bool started = false;
  for (int i = 0; i < 1200 && !started && !run.wait(std::chrono::milliseconds(0)); ++i) {
    started = encoding();
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(started) << read_file(dir / "out" / "stderr.txt");
  run.signal_group(SIGINT);
  std::optional<quarlo::testing::ExitStatus> ended = run.wait(std::chrono::minutes(2));
  ASSERT_TRUE(ended) << "still running after Ctrl-C";
  std::string err = read_file(dir / "out" / "stderr.txt");
  EXPECT_EQ(ended->code, 0) << err;
  EXPECT_NE(err.find("[host] SIGINT received"), std::string::npos) << err;
  size_t written = err.find(" frames (64x48) written to clip.mp4\n");
  ASSERT_NE(written, std::string::npos) << err;
  uint64_t frames = std::strtoull(err.c_str() + err.rfind(' ', written - 1) + 1, nullptr, 10);
  EXPECT_GT(frames, 0u);
  std::vector<Stream> streams = probe_streams(dir / "clip.mp4", dir / "out");
  ASSERT_EQ(streams.size(), 2u) << "video and sound";
  EXPECT_EQ(streams[0].type, "video");
  EXPECT_EQ(streams[0].frames, frames) << "every frame the account gives";
  EXPECT_EQ(streams[1].type, "audio");
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
    EXPECT_TRUE(e.is_directory() || e.path().filename() == "clip.mp4") << "nothing else left: " << e.path();
}

TEST_F(HostRunRecord, AFrameFolderHoldingAFileItWouldWriteIsRefused) {
  ASSERT_TRUE(x.ok()) << x.error();
  for (std::string name : {"frames.csv", "frame-000001.png", "audio.wav"}) {
    SCOPED_TRACE(name);
    TempDir dir{"-record-folder-taken"};
    testing::write_file(dir / "shots" / name, "the user's");
    RecordedRun r = record(dir, {"-record=shots", "-max-frames=3"}, x.display());
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_NE(r.result.err.find("[host] record: shots/" + name +
                                " already exists and the recording would write over it; move it away, or record to "
                                "another folder\n"),
              std::string::npos)
        << r.result.err;
    EXPECT_EQ(r.result.err.find("[script] loaded"), std::string::npos) << "refused before the game starts";
    EXPECT_EQ(read_file(dir / "shots" / name), "the user's");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "shots"), fs::directory_iterator()), 1);
  }
}

TEST(HostRunRecordHeadless, IsRefusedBeforeTheGameStarts) {
  TempDir dir{"-record-headless"};
  RecordedRun r = record(dir, {"-headless", "-record=shots/"}, "");
  EXPECT_EQ(r.result.exit_code, 1);
  EXPECT_NE(r.result.err.find("[host] record: there is no window to record (a -headless run, a build without "
                              "-DQUARLO_WINDOWED=ON, or no GPU surface); run a windowed build without -headless"),
            std::string::npos)
      << r.result.err;
  EXPECT_FALSE(fs::exists(dir / "shots"));
}

}  // namespace
}  // namespace quarlo::player
