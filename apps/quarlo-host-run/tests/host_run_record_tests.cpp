// Recordings through quarlo-host-run as a new user makes them: a Teal game whose white square moves 4
// pixels right every frame, recorded in a window on a private X server into a frame folder, a GIF and
// an MP4 with sound, each checked frame by frame; an MP4 behind an encoder slower than the game, and a
// window resized mid-recording, lose no frame; headless, the recording is refused before the game
// starts.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "host_run_game.h"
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
  testing::RunResult decode =
      run_program("/usr/bin/ffmpeg",
                  {"-v", "error", "-i", (dir / "clips" / "clip.mp4").string(), "-f", "rawvideo", "-pix_fmt", "gray",
                   (dir / "frames.raw").string()},
                  {{"PATH", "/usr/bin:/bin"}}, dir.path(), dir / "out");
  ASSERT_EQ(decode.exit_code, 0) << decode.err;
  std::string raw = read_file(dir / "frames.raw");
  ASSERT_EQ(raw.size(), size_t{kWidth} * kHeight * 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> grey(raw.begin() + i * kWidth * kHeight, raw.begin() + (i + 1) * kWidth * kHeight);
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

// Goes fullscreen (the private X server's 1024 x 768) at frame 5; frame n draws an 8 x 8 white
// square at x = 2n, y = 20 of its 64 x 48 view.
constexpr std::string_view kResizingMain = R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
local n = 0
function Game.draw()
   n = n + 1
   if n == 5 then quarlo.window.set_fullscreen(true) end
   quarlo.draw.clear({ r = 0, g = 0, b = 0 })
   quarlo.draw.rect(n * 2, 20, 8, 8, { r = 1, g = 1, b = 1 })
end
return Game
)";

TEST_F(HostRunRecord, AWindowResizedMidRecordingLosesNoFrame) {
  ASSERT_TRUE(x.ok()) << x.error();
  constexpr uint32_t kFrames = 20;
  for (std::string target : {"shots/", "anim.gif", "clip.mp4"}) {
    SCOPED_TRACE(target);
    TempDir dir{"-record-resize"};
    testing::RunResult r = testing::run_host_game(
        dir, kProject, kResizingMain,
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
    } else if (target == "anim.gif") {
      int code = 0;
      GifFileType* gif = DGifOpenFileName((dir / "anim.gif").c_str(), &code);
      ASSERT_NE(gif, nullptr);
      ASSERT_EQ(DGifSlurp(gif), GIF_OK);
      EXPECT_EQ(gif->ImageCount, static_cast<int>(kFrames));
      for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& img = gif->SavedImages[i];
        EXPECT_EQ(img.ImageDesc.Width, static_cast<int>(kWidth));
        EXPECT_EQ(img.ImageDesc.Height, static_cast<int>(kHeight));
        std::vector<uint8_t> grey;
        for (uint32_t p = 0; p < kWidth * kHeight; ++p) grey.push_back(gif->SColorMap->Colors[img.RasterBits[p]].Green);
        frames.push_back(grey);
      }
      DGifCloseFile(gif, &code);
    } else {
      testing::RunResult decode =
          run_program("/usr/bin/ffmpeg",
                      {"-v", "error", "-i", (dir / "clip.mp4").string(), "-f", "rawvideo", "-pix_fmt", "gray",
                       (dir / "frames.raw").string()},
                      {{"PATH", "/usr/bin:/bin"}}, dir.path(), dir / "out");
      ASSERT_EQ(decode.exit_code, 0) << decode.err;
      std::string raw = read_file(dir / "frames.raw");
      ASSERT_EQ(raw.size(), size_t{kWidth} * kHeight * kFrames);
      for (uint32_t i = 0; i < kFrames; ++i)
        frames.emplace_back(raw.begin() + i * kWidth * kHeight, raw.begin() + (i + 1) * kWidth * kHeight);
    }
    for (size_t i = 0; i < frames.size(); ++i)
      EXPECT_NEAR(left_edge(frames[i], kWidth, 24), 2 * static_cast<int>(i + 1), 1)
          << "frame " << i + 1 << ", scaled back to the recording's size where it was drawn";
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
