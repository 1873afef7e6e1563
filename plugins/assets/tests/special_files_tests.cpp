// Files in the game folder that are not plain small files: a FIFO, a device behind a link, a folder
// and a sparse file past the message limit each get a failed answer with the reason, at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assets_harness.h"
#include "quarlo/core/regular_file.h"
#include "quarlo/log/log.h"

namespace quarlo::assets {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using AssetsPlugin = testing::GameFolder;

TEST_F(AssetsPlugin, SpecialFilesAreAnsweredAsFailedLoads) {
  ASSERT_EQ(::mkfifo((game_ / "pipe.png").c_str(), 0600), 0);
  fs::create_directories(game_ / "dev");
  fs::create_symlink("/dev/zero", game_ / "dev/zero.png");
  fs::create_directories(game_ / "folder.png");
  {
    int fd = ::open((game_ / "huge.png").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxGameFileBytes) + 1), 0);  // sparse: nothing is written
    ::close(fd);
  }
  install_game_dir(game_);
  Harness h;
  const struct {
    const char* file;
    std::string reason;
  } cases[] = {
      {"pipe.png", "not a regular file"},
      {"folder.png", "Is a directory"},
      {"huge.png", "larger than " + std::to_string(kMaxGameFileBytes - at("huge.png").size() - 64) + " bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    log::ScopedCapture log;
    auto answers = h.fetch(at(c.file));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].has_handle);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[assets] load request failed: " + at(c.file) + " (" + c.reason + ")"});
  }
  // A link to a device leads outside the game folder, and is refused before any open.
  auto zero = h.fetch(at("dev/zero.png"));
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_FALSE(zero[0].has_handle);
  EXPECT_EQ(h.state().resident(), 0u);
}

}  // namespace
}  // namespace quarlo::assets
