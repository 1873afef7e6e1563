// The run's temporaries as the watchdog's end discards them: the files still held are removed and those
// released stay, a held name that is gone is skipped, one that cannot be removed is named with why, and a
// helper's process group is killed.
#include "quarlo/core/run_temporaries.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "quarlo/core/fresh_file.h"
#include "quarlo/testing/files.h"
#include "quarlo/testing/temp_dir.h"

namespace quarlo {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

TEST(RunTemporaries, DiscardRemovesWhatIsHeldAndNamesWhatItCannotRemove) {
  testing::TempDir dir{"temporaries"};
  Result<fs::path, std::error_code> staged = create_fresh_file(dir.path(), "clip.recording-", ".mp4");
  Result<fs::path, std::error_code> published = create_fresh_file(dir.path(), "clip.sound-", ".wav");
  ASSERT_TRUE(staged && published);
  release_temporary_file(*published);  // kept under its own name
  write_file(dir / "anim.wav", "the sound of a gif");
  hold_temporary_file(dir / "." / "anim.wav");
  hold_temporary_file(dir / "renamed-away.mp4");  // never there: skipped
  fs::create_directories(dir / "busy");
  write_file(dir / "busy" / "inside", "x");
  hold_temporary_file(dir / "busy");

  std::vector<LeftBehind> left = discard_temporaries();
  EXPECT_FALSE(fs::exists(*staged));
  EXPECT_FALSE(fs::exists(dir / "anim.wav"));
  EXPECT_TRUE(fs::exists(*published));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, (dir / "busy").lexically_normal());
  EXPECT_FALSE(left[0].reason.empty());
  EXPECT_TRUE(discard_temporaries().empty());  // forgotten once discarded
}

TEST(RunTemporaries, DiscardKillsAHelpersProcessGroup) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    for (;;) pause();
  }
  setpgid(child, child);  // whichever of the two runs first, the group exists before it is killed
  hold_helper_process(child);
  (void)discard_temporaries();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

}  // namespace
}  // namespace quarlo
