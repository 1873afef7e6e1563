// The recording writer without a GPU: output kinds from paths, frame folders of synthetic frames,
// the bounded channel holding a sender back, frames of another size, empty recordings, and failures
// at the first frame.
#include "record_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "quarlo/log/log.h"
#include "quarlo/testing/temp_dir.h"
#include "record_fixtures.h"

namespace quarlo::renderer {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using quarlo::testing::read_file;
using quarlo::testing::TempDir;

// Runs the recording writer on made-up frames, from the choice of output by path to the finished
// files. A test opens a writer on a path in a scratch folder, sends frames in order and moves the
// writer into finish, which returns the account or the error. Frames cross a bounded channel to a
// writer that works on another thread, so output is checked only after finish. For the same reason
// a folder that cannot be made is reported by finish, not by open or send.
TEST(RecordKindFromPath, Table) {
  TempDir dir{"record-kind"};
  fs::create_directories(dir / "shots");
  // Spelled without a closing slash, so this path counts as a directory only because the folder
  // exists on disk.
  std::string existing = (dir / "shots").string();
  struct Case {
    std::string path;
    // No value means the path is refused. In the last case the folder's name ends in .gif but the
    // last component has no ending, so it must not pass as a GIF.
    std::optional<RecordKind::Output> want;
  } cases[] = {
      {"clip.mp4", RecordKind::Mp4},
      {"out/CLIP.MP4", RecordKind::Mp4},
      {"anim.Gif", RecordKind::Gif},
      {"frames/", RecordKind::FrameDirectory},
      {existing, RecordKind::FrameDirectory},
      {"clip.mov", std::nullopt},
      {"shots.gif/x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<RecordKind> k = record_kind_from_path(c.path);
    ASSERT_EQ(k.ok(), c.want.has_value());
    if (!k) continue;
    EXPECT_EQ(k->output, *c.want);
    EXPECT_EQ(k->path, c.path) << "the path as spelled, not lower-cased";
  }
  // Quotes inside the path come out escaped, so the quoted path in the message stays unambiguous.
  Result<RecordKind> refused = record_kind_from_path("my \"clip\".mov");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "cannot record to \"my \\\"clip\\\".mov\": name an .mp4, a .gif or a directory (ending in /)");
}

TEST(RecordWriter, AFrameFolderOfThreeFrames) {
  TempDir dir{"record-dir"};
  // Neither rec nor run1 exists yet; the writer has to create both levels.
  std::string out = (dir / "rec" / "run1/").string();
  Result<RecordWriter> w = RecordWriter::open(out, 30, RecordAudioMode::Record);
  ASSERT_TRUE(w) << w.error();
  const Rgb colors[] = {{255, 0, 0}, {0, 255, 0}, {10, 20, 30}};
  // Frame numbers start at 7 while files count from 1, so mixing up the two would show. The third
  // frame alone has BGRA rows.
  for (uint64_t i = 0; i < 3; ++i) EXPECT_TRUE(w->send(solid_frame(5, 3, colors[i], 7 + i, i == 2)));
  Result<RecordSummary> s = RecordWriter::finish(std::move(*w));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->frames, 3u);
  EXPECT_EQ(s->width, 5u);
  EXPECT_EQ(s->height, 3u);
  EXPECT_EQ(s->dropped, 0u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::optional<Png> png = read_png(dir / "rec" / "run1" / fmt::format("frame-00000{}.png", i + 1));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 5u);
    EXPECT_EQ(png->height, 3u);
    std::array<uint8_t, 4> want{colors[i][0], colors[i][1], colors[i][2], 255};
    // Pixel (4, 2) is the last of the 5x3 image. Padding left between rows would shift it, and
    // unswapped channels would turn 10, 20, 30 into 30, 20, 10.
    EXPECT_EQ(png->at(4, 2), want) << "tight, opaque and red first, also from BGRA rows";
  }
  EXPECT_FALSE(fs::exists(dir / "rec" / "run1" / "frame-000004.png"));
  // The time is the frame number over 30, so 7 gives 0.233333. The wall time of these frames is
  // half their number, so 7 gives 3.5.
  EXPECT_EQ(read_file(dir / "rec" / "run1" / "frames.csv"),
            "index,frame,time,wall,width,height\n"
            "1,7,0.233333,3.500000,5,3\n"
            "2,8,0.266667,4.000000,5,3\n"
            "3,9,0.300000,4.500000,5,3\n");
}

TEST(RecordWriter, AWriterThatFallsBehindHoldsTheSenderBackAndLosesNothing) {
  TempDir dir{"record-behind"};
  std::promise<void> release;
  // A shared future can be copied into the hook, and once released it lets every later wait
  // through.
  std::shared_future<void> gate = release.get_future().share();
  Result<RecordWriter> w = RecordWriter::open((dir / "d/").string(), 30, RecordAudioMode::Off, "",
                                                   [gate] { gate.wait(); });
  ASSERT_TRUE(w);
  log::ScopedCapture capture;
  // Counts sends that have returned, accepted or not. Both counters are atomic because the sender
  // thread raises them while this thread reads.
  std::atomic<int> sent{0};
  std::atomic<int> accepted{0};
  std::thread sender([&] {
    for (uint64_t i = 1; i <= 40; ++i) {
      if (w->send(solid_frame(2, 2, {1, 2, 3}, i))) ++accepted;
      ++sent;
    }
  });
  // The held writer takes nothing: a full channel is where the sender stops, not where frames go.
  while (sent.load() < 16) std::this_thread::yield();
  // The release must come before the join: a sender blocked on a full channel goes on only when
  // the writer takes frames.
  release.set_value();
  sender.join();
  Result<RecordSummary> s = RecordWriter::finish(std::move(*w));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(accepted.load(), 40);
  EXPECT_EQ(s->frames, 40u);
  EXPECT_EQ(s->dropped, 0u);
  std::string csv = read_file(dir / "d" / "frames.csv");
  // One header line and 40 rows. A lost frame would also break the next check, since its row needs
  // index 40 beside frame 40.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 41);
  EXPECT_NE(csv.find("\n40,40,"), std::string::npos) << "in order, the last one last";
  // Being held back is no event for the log. front() is reached only when the check fails, and
  // then there is a message.
  EXPECT_TRUE(capture.messages().empty()) << capture.messages().front();
}

TEST(RecordWriter, AFrameFolderTakesFramesOfAnotherSizeAtTheirSize) {
  TempDir dir{"record-resize"};
  Result<RecordWriter> w = RecordWriter::open((dir / "r/").string(), 30, RecordAudioMode::Off);
  ASSERT_TRUE(w);
  // Changes the width alone, goes back to the first size, then changes both sides, so the size has
  // to be taken from each frame anew.
  const uint32_t sizes[][2] = {{4, 4}, {6, 4}, {4, 4}, {6, 6}};
  for (uint64_t i = 0; i < 4; ++i) EXPECT_TRUE(w->send(solid_frame(sizes[i][0], sizes[i][1], {9, 9, 9}, i + 1)));
  Result<RecordSummary> s = RecordWriter::finish(std::move(*w));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->frames, 4u);
  EXPECT_EQ(s->dropped, 0u);
  EXPECT_EQ(s->width, 4u) << "the account names the first frame's size";
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    std::optional<Png> png = read_png(dir / "r" / fmt::format("frame-00000{}.png", i + 1));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, sizes[i][0]);
    EXPECT_EQ(png->height, sizes[i][1]);
  }
  EXPECT_EQ(read_file(dir / "r" / "frames.csv"),
            "index,frame,time,wall,width,height\n1,1,0.033333,0.500000,4,4\n2,2,0.066667,1.000000,6,4\n"
            "3,3,0.100000,1.500000,4,4\n4,4,0.133333,2.000000,6,6\n");
}

TEST(RecordWriter, ZeroFramesCreateNothing) {
  TempDir dir{"record-empty"};
  // Covers a frame folder and a GIF, as both must put off creating their output until a frame
  // comes.
  for (std::string name : {"none/", "none.gif"}) {
    SCOPED_TRACE(name);
    Result<RecordWriter> w = RecordWriter::open((dir / name).string(), 30, RecordAudioMode::Record);
    ASSERT_TRUE(w);
    Result<RecordSummary> s = RecordWriter::finish(std::move(*w));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->frames, 0u);
    EXPECT_EQ(s->width, 0u);
    EXPECT_EQ(s->height, 0u);
  }
  // Looks at the whole scratch folder, so a leftover temporary file would be noticed too.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(RecordWriter, AnUncreatableFolderFailsAtTheFirstFrame) {
  TempDir dir{"record-blocked"};
  // A plain file stands where the recording's parent folder would have to be, so creating the
  // folder must fail.
  quarlo::testing::write_file(dir / "file", "not a folder");
  std::string out = (dir / "file" / "rec/").string();
  Result<RecordWriter> w = RecordWriter::open(out, 30, RecordAudioMode::Record);
  ASSERT_TRUE(w) << "refused only when the first frame comes";
  // A send that returns true means the frame was accepted, not that it was written; the error
  // waits for finish.
  EXPECT_TRUE(w->send(solid_frame(2, 2, {0, 0, 0}, 1)));
  EXPECT_TRUE(w->send(solid_frame(2, 2, {0, 0, 0}, 2)));
  Result<RecordSummary> s = RecordWriter::finish(std::move(*w));
  ASSERT_FALSE(s);
  // Searching backwards from position 0 tests whether the text starts with the path. The system's
  // reason after it is not compared.
  EXPECT_EQ(s.error().rfind(out + ": ", 0), 0u) << s.error();
}

// A recording failed from outside the writer (its sound was not written) after frames were written:
// the account is the reason, and nothing it made is left: no GIF at its path nor its temporary, no
// frame or frames.csv, and the frame folder itself when the recording made it; a user's file stays.
TEST(RecordWriter, AFailedRecordingLeavesNothingItMade) {
  struct Case {
    std::string target;
    std::set<std::string> left;  // the scratch folder's names afterwards
  } cases[] = {{"anim.gif", {}}, {"shots/", {}}, {"mine/", {"mine", "mine/notes.txt"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    TempDir dir{"record-failed"};
    // In this case alone the folder exists before the recording, so it must outlive the cleanup
    // together with the user's file.
    if (c.target == "mine/") quarlo::testing::write_file(dir / "mine" / "notes.txt", "the user's");
    Result<RecordWriter> w = RecordWriter::open((dir / c.target).string(), 30, RecordAudioMode::Off);
    ASSERT_TRUE(w) << w.error();
    for (uint64_t i = 1; i <= 2; ++i) EXPECT_TRUE(w->send(solid_frame(4, 4, {9, 9, 9}, i)));
    // Called after two accepted frames, so there is output to clean up. The given text comes back
    // from finish word for word.
    w->fail("recording its sound failed: s.wav: No space left on device");
    Result<RecordSummary> s = RecordWriter::finish(std::move(*w));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "recording its sound failed: s.wav: No space left on device");
    std::set<std::string> left;
    // Folders are listed as well as files, which is why the last case expects both the folder and
    // the note in it. A set makes the listing order irrelevant.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path()))
      left.insert(fs::relative(e.path(), dir.path()).string());
    EXPECT_EQ(left, c.left);
  }
}

}  // namespace
}  // namespace quarlo::renderer
