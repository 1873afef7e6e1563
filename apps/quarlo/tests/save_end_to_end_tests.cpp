// Saves on a disk that fills and under a file-size limit, through the installed player as a user meets
// them: the write that does not fit raises its reason to the game, the old save reads back, and no
// temporary file is left to hold the disk, so the log and the saves after it still have their room.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "player_install.h"
#include "test_files.h"

namespace quarlo::player {
namespace {

using testing::Install;
using testing::read_file;
using testing::RunResult;

// Saves a small table, then one of 3 MB, which fits neither disk nor limit, then a small one again.
constexpr std::string_view kFiller = R"(local quarlo = require("quarlo")
local Game = {}
function Game.load()
  quarlo.save.write("keep", 1, { v = "old" })
  local ok, e = pcall(quarlo.save.write, "keep", 1, { v = string.rep("y", 3000000) })
  print("big write " .. tostring(ok) .. " " .. tostring(e))
  print("read back " .. quarlo.save.read("keep", 1, { v = "none" }).v)
  quarlo.save.write("after", 1, { v = "room" })
  print("after " .. quarlo.save.read("after", 1, { v = "none" }).v)
  quarlo.app.quit()
end
return Game
)";

// The lines a failed write must leave: its reason, the old save, and room for the next save.
void expect_failed_write(const RunResult& r, std::string_view why) {
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("big write false quarlo.save.write: cannot write save \"keep\": " + std::string(why)),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("read back old"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("after room"), std::string::npos) << r.err;
}

// The home folder is a 2 MB tmpfs mounted in a mount namespace of the run's own (a user namespace too
// when the test is not root); a shell lists the saves folder before the namespace goes.
TEST(SaveEndToEnd, AWriteThatFillsTheDiskLeavesTheOldSaveAndNoTemporary) {
  Install p;
  p.game("name = \"Filler\"\nentry = \"main.lua\"\n", kFiller);
  std::filesystem::create_directories(p.home);
  constexpr std::string_view kMounted = R"(disk=$1; shift
mount -t tmpfs -o size=2m tmpfs "$disk" || exit 97
"$@"; rc=$?
ls "$disk/.local/share/Filler/saves" > "$disk.listing"
exit $rc)";
  std::vector<std::string> args{geteuid() == 0 ? "-m" : "-rm", "/bin/sh", "-c", std::string(kMounted), "sh",
                                p.home.string(), p.program.string(), "--headless", "--max-frames=10"};
  RunResult r = testing::run_program("/usr/bin/unshare", args, p.env, p.dir.path(), p.scratch());
  if (r.exit_code == 97 || (r.exit_code != 0 && r.err.find("unshare: ") != std::string::npos))
    GTEST_SKIP() << "no tmpfs can be mounted here: " << r.err;
  expect_failed_write(r, "No space left on device");
  EXPECT_EQ(read_file(p.dir / "home.listing"), "after.sav\nkeep.sav\n");
}

TEST(SaveEndToEnd, AWriteCutShortByAFileSizeLimitLeavesTheOldSaveAndNoTemporary) {
  Install p;
  p.game("name = \"Filler\"\nentry = \"main.lua\"\n", kFiller);
  std::vector<std::string> args{"--fsize=" + std::to_string(1 << 20), p.program.string(), "--headless",
                                "--max-frames=10"};
  RunResult r = testing::run_program("/usr/bin/prlimit", args, p.env, p.dir.path(), p.scratch());
  expect_failed_write(r, "File too large");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(p.data("Filler") / "saves"))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"after.sav", "keep.sav"}));
}

}  // namespace
}  // namespace quarlo::player
