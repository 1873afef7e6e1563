// Recordings and screenshots that cannot be written, through quarlo-host-run as a user meets them: a
// disk that fills (a small tmpfs in a private mount namespace), a file-size limit (prlimit --fsize),
// a target that is a folder named like a file, and a window too large for the memory left (prlimit
// --as). A recording that fails leaves nothing at its path and no temporary beside it, says why on a
// "not written:" line and ends the run with exit code 1; a refused screenshot names its size.
#include <gtest/gtest.h>
#include <unistd.h>


#include <fmt/format.h>

#include "host_run_game.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;
using testing::TempDir;

// 320 x 240 of 4 x 4 cells in random colours, new every frame, with its (silent) sound: 40 frames make
// a GIF of 2.7 MB, an MP4 of 0.5 MB and a frame folder of 0.9 MB holding a 256 KB audio.wav, so each
// runs past a 200 KiB disk or file-size limit, whichever file reaches it first.
constexpr std::string_view kProject = "name = \"Noise\"\nentry = \"main.tl\"\n[window]\nwidth = 320\nheight = 240\n";
constexpr std::string_view kNoise = R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
function Game.draw()
   for y = 0, 59 do
      for x = 0, 79 do
         quarlo.draw.rect(x * 4, y * 4, 4, 4, { r = math.random(), g = math.random(), b = math.random() })
      end
   end
end
return Game
)";
// One colour: its MP4 is a few KB, and its sound (256 KB) is what runs past the limit.
constexpr std::string_view kQuiet = R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
function Game.draw() quarlo.draw.clear({ r = 0.2, g = 0.3, b = 0.4 }) end
return Game
)";

constexpr uint64_t kLimit = 200 << 10;

std::vector<std::string> runner_args(const TempDir& dir, const std::string& target) {
  return {QUARLO_HOST_RUN_EXE, (dir / "game").string(), "-record=disk/" + target, "-max-frames=40"};
}

void write_game(const TempDir& dir, std::string_view main = kNoise) {
  testing::write_file(dir / "game" / "quarlo.toml", kProject);
  testing::write_file(dir / "game" / "main.tl", main);
  fs::create_directories(dir / "out");
}

// The names left in a folder, with their sizes.
std::string listing_of(const fs::path& folder) {
  std::string out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
    out += fmt::format("{} ({} bytes)\n", e.path().string(), e.is_regular_file() ? e.file_size() : 0);
  return out;
}

// What every failed recording must show: exit 1, the renderer's "not written:" line with the reason
// (`why`, or ffmpeg's own account for an MP4, whose ffmpeg may fail first), the host's account, and
// nothing left on the disk.
void expect_failed_recording(const testing::RunResult& r, const std::string& target, std::string_view why,
                             const std::string& left) {
  EXPECT_EQ(r.exit_code, 1) << r.err;
  size_t line = r.err.find("[renderer] record: disk/" + target + " not written: ");
  ASSERT_NE(line, std::string::npos) << r.err;
  std::string reason = r.err.substr(line, r.err.find('\n', line) - line);
  bool says_why = reason.find(why) != std::string::npos ||
                  (target.ends_with(".mp4") && reason.find("ffmpeg") != std::string::npos);
  EXPECT_TRUE(says_why) << reason;
  EXPECT_NE(r.err.find("[host] record: disk/" + target + " was not written\n"), std::string::npos) << r.err;
  EXPECT_EQ(left, "") << "nothing at the path, no temporary, no frame left";
}

struct Target {
  std::string path;  // under disk/
  std::string_view main;
};
const Target kTargets[] = {{"clip.mp4", kNoise}, {"anim.gif", kNoise}, {"shots/", kNoise}, {"quiet.mp4", kQuiet}};

class HostRunRecordFails : public ::testing::Test {
 protected:
  platform::testing::XvfbDisplay x;
};

// The disk is a 200 KiB tmpfs mounted at dir/disk in a mount namespace of the run's own (a user
// namespace too when the test is not root), so nothing outlives the run; a shell lists what the run
// left on it into dir/disk.listing before the namespace goes. Where no tmpfs can be mounted (a
// container without the right), the file-size limit below still covers writes that fail.
TEST_F(HostRunRecordFails, AFullDiskLeavesNothingAndSaysWhy) {
  ASSERT_TRUE(x.ok()) << x.error();
  constexpr std::string_view kMounted = R"(disk=$1; size=$2; shift 2
mount -t tmpfs -o size="$size" tmpfs "$disk" || exit 97
"$@"; rc=$?
find "$disk" -mindepth 1 > "$disk.listing"
exit $rc)";
  for (const auto& [target, main] : kTargets) {
    SCOPED_TRACE(target);
    TempDir dir{"-record-full"};
    write_game(dir, main);
    fs::create_directories(dir / "disk");
    std::vector<std::string> args{geteuid() == 0 ? "-m" : "-rm", "/bin/sh", "-c", std::string(kMounted), "sh",
                                  (dir / "disk").string(), std::to_string(kLimit)};
    for (std::string& a : runner_args(dir, target)) args.push_back(a);
    testing::RunResult r = run_program("/usr/bin/unshare", args, testing::host_run_env(dir, x.display()), dir.path(),
                                       dir / "out");
    if (r.exit_code == 97 || (r.exit_code != 0 && r.err.find("unshare: ") != std::string::npos))
      GTEST_SKIP() << "no tmpfs can be mounted here: " << r.err;
    expect_failed_recording(r, target, "No space left on device", read_file(dir / "disk.listing"));
  }
}

TEST_F(HostRunRecordFails, AFileSizeLimitLeavesNothingAndSaysWhy) {
  ASSERT_TRUE(x.ok()) << x.error();
  for (const auto& [target, main] : kTargets) {
    SCOPED_TRACE(target);
    TempDir dir{"-record-fsize"};
    write_game(dir, main);
    fs::create_directories(dir / "disk");
    std::vector<std::string> args{"--fsize=" + std::to_string(kLimit)};
    for (std::string& a : runner_args(dir, target)) args.push_back(a);
    // The software renderer's worker threads each reserve a stack and a heap arena: on a machine of many
    // cores they alone would use up the limit before the window's context exists. Two keep it small.
    testing::RunResult r = run_program("/usr/bin/prlimit", args,
                                       testing::host_run_env(dir, x.display(), {{"LP_NUM_THREADS", "2"}}),
                                       dir.path(), dir / "out");
    ASSERT_GE(r.exit_code, 0) << "ended by a signal (SIGXFSZ): the limit must be a write error, not the runner's end";
    expect_failed_recording(r, target, "File too large", listing_of(dir / "disk"));
  }
}

TEST_F(HostRunRecordFails, ATargetThatIsAFolderNamedLikeAFileIsRefusedBeforeTheGameStarts) {
  ASSERT_TRUE(x.ok()) << x.error();
  for (std::string target : {"clip.mp4", "anim.GIF"}) {
    SCOPED_TRACE(target);
    TempDir dir{"-record-folder-named"};
    write_game(dir);
    fs::create_directories(dir / target);
    testing::RunResult r = testing::run_host_folder(dir, {"-record=" + target, "-max-frames=3"}, x.display());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(fmt::format("[host] record: {0} is a folder, and {1} recording is written to a file of that "
                                      "name; name another file, or give {0}/ to record frames into the folder\n",
                                      target, target.ends_with(".mp4") ? "an .mp4" : "a .gif")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("[script] loaded"), std::string::npos) << "refused before the game starts";
    EXPECT_TRUE(fs::is_empty(dir / target));
    std::string stem = fs::path(target).stem().string();
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
      EXPECT_TRUE(e.path().filename() == target || !e.path().filename().string().starts_with(stem))
          << "no sound or temporary made: " << e.path();
  }
}

// A screenshot cut short by a file-size limit leaves nothing at its path, not even a part of the PNG,
// and no temporary beside it; an old file of that name stays as it was.
TEST_F(HostRunRecordFails, AScreenshotCutShortByAFileSizeLimitLeavesNoPartOfIt) {
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-shot-fsize"};
  write_game(dir);
  fs::create_directories(dir / "disk");
  testing::write_file(dir / "disk" / "kept.png", "an older screenshot");
  for (const std::string name : {"shot.png", "kept.png"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> args{"--fsize=" + std::to_string(16 << 10), QUARLO_HOST_RUN_EXE, (dir / "game").string(),
                                  "-screenshot=disk/" + name, "-screenshot-frame=2"};
    testing::RunResult r = run_program("/usr/bin/prlimit", args,
                                       testing::host_run_env(dir, x.display(), {{"LP_NUM_THREADS", "2"}}),
                                       dir.path(), dir / "out");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("[renderer] screenshot disk/" + name + " failed: disk/" + name + ": File too large"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(listing_of(dir / "disk"), (dir / "disk" / "kept.png").string() + " (19 bytes)\n");
}

// A 16384 x 16384 window (the largest a project may ask for) under a 2 GiB address-space limit: the
// window is made (its pixels are taken as they are first drawn), but a 1 GiB capture target, read-back
// or copy of one cannot be had. A screenshot and a recording are refused with the frame's size and the
// run ends as a failed one: nothing aborts, and neither leaves a file.
TEST_F(HostRunRecordFails, AHugeWindowsScreenshotOrRecordingIsRefusedWithItsSize) {
#if defined(QUARLO_SANITIZE)
  GTEST_SKIP() << "the sanitizer reserves terabytes of address space for its shadow memory: under any address-space "
                  "limit the runner cannot start";
#endif
  ASSERT_TRUE(x.ok()) << x.error();
  struct Case {
    std::vector<std::string> args;
    std::string refusal;   // the renderer's line, the reason after it
    std::string account;   // the host's line
    std::string output;
  } cases[] = {
      {{"-screenshot=shot.png", "-screenshot-frame=1"}, "[renderer] screenshot shot.png failed: ",
       "[host] screenshot: the renderer could not capture the frame\n", "shot.png"},
      {{"-record=shots/", "-max-frames=3"}, "[renderer] record: shots/ not written: ",
       "[host] record: shots/ was not written\n", "shots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    TempDir dir{"-huge"};
    testing::write_file(dir / "game" / "quarlo.toml",
                        "name = \"Huge\"\nentry = \"main.tl\"\n[window]\nwidth = 16384\nheight = 16384\n");
    testing::write_file(dir / "game" / "main.tl", R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
function Game.draw() quarlo.draw.clear({ r = 0.2, g = 0.3, b = 0.4 }) end
return Game
)");
    fs::create_directories(dir / "out");
    std::vector<std::string> args{"--as=" + std::to_string(uint64_t{2} << 30), QUARLO_HOST_RUN_EXE,
                                  (dir / "game").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The software renderer's worker threads each reserve a stack and a heap arena: on a machine of many
    // cores they alone would use up the limit before the window's context exists. Two keep it small.
    testing::RunResult r = run_program("/usr/bin/prlimit", args,
                                       testing::host_run_env(dir, x.display(), {{"LP_NUM_THREADS", "2"}}),
                                       dir.path(), dir / "out");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    size_t line = r.err.find(c.refusal);
    ASSERT_NE(line, std::string::npos) << r.err;
    std::string reason = r.err.substr(line, r.err.find('\n', line) - line);
    EXPECT_NE(reason.find("16384x16384"), std::string::npos) << "the refusal names the size: " << reason;
    EXPECT_NE(r.err.find(c.account), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / c.output));
  }
}

}  // namespace
}  // namespace quarlo::player
