// Files that never replace another: fresh names beside existing files, a folder that is not there, and
// moves onto free and taken names.
#include "quarlo/core/fresh_file.h"

#include <gtest/gtest.h>

#include <set>

#include "quarlo/testing/files.h"
#include "quarlo/testing/temp_dir.h"

namespace quarlo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

TEST(FreshFile, ANewEmptyFileEachTimeAndNothingElseTouched) {
  testing::TempDir dir{"fresh"};
  write_file(dir / "clip.wav", "the user's");
  std::set<fs::path> made;
  for (int i = 0; i < 20; ++i) {
    Result<fs::path, std::error_code> f = create_fresh_file(dir.path(), "clip.sound-", ".wav");
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(f->parent_path(), dir.path());
    std::string name = f->filename().string();
    EXPECT_TRUE(name.starts_with("clip.sound-") && name.ends_with(".wav") && name.size() == 21) << name;
    EXPECT_EQ(fs::file_size(*f), 0u);
    made.insert(*f);
  }
  EXPECT_EQ(made.size(), 20u);
  EXPECT_EQ(read_file(dir / "clip.wav"), "the user's");

  Result<fs::path, std::error_code> nowhere = create_fresh_file(dir / "missing", "a", ".wav");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), std::errc::no_such_file_or_directory);
}

TEST(MoveUnlessTaken, MovesOntoAFreeNameOnly) {
  testing::TempDir dir{"move"};
  write_file(dir / "tmp.wav", "sound");
  write_file(dir / "taken.wav", "the user's");
  Result<void, std::error_code> refused = move_unless_taken(dir / "tmp.wav", dir / "taken.wav");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::errc::file_exists);
  EXPECT_EQ(read_file(dir / "taken.wav"), "the user's");
  EXPECT_EQ(read_file(dir / "tmp.wav"), "sound");

  ASSERT_TRUE(move_unless_taken(dir / "tmp.wav", dir / "free.wav"));
  EXPECT_EQ(read_file(dir / "free.wav"), "sound");
  EXPECT_FALSE(fs::exists(dir / "tmp.wav"));
}

}  // namespace
}  // namespace quarlo
