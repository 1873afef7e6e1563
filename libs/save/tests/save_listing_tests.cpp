#include "quarlo/save/save_listing.h"

#include <gtest/gtest.h>

#include <chrono>

#include "quarlo/log/log.h"
#include "quarlo/save/save_store.h"
#include "save_test_folder.h"

namespace quarlo::save {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using testing::bytes_of;
using testing::put_file;
using SaveListing = testing::SaveFolder;

std::vector<std::string> names_of(const std::vector<SaveInfo>& saves) {
  std::vector<std::string> names;
  for (const SaveInfo& s : saves) names.push_back(s.name);
  return names;
}

TEST_F(SaveListing, ListsSavesByNameBytesFromTheirHeaders) {
  ASSERT_TRUE(write_save(dir_, "a", 1, bytes_of("one")));
  ASSERT_TRUE(write_save(dir_, "B", 2, bytes_of("second")));
  ASSERT_TRUE(write_save(dir_, "", 1, bytes_of("")));  // the file ".sav"
  put_file(dir_ / "b.sav.tmp", bytes_of("leftover"));
  put_file(dir_ / "c.txt", bytes_of("text"));
  fs::copy_file(dir_ / "a.sav", dir_ / "upper.SAV");
  log::ScopedCapture log;
  std::vector<SaveInfo> saves = list_saves(dir_);
  EXPECT_EQ(names_of(saves), (std::vector<std::string>{"", "B", "a"}));
  EXPECT_EQ(saves[1].version, 2u);
  EXPECT_EQ(saves[1].bytes, 6u);
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(SaveListing, EntryComesFromTheHeaderAndTheFileTime) {
  ASSERT_TRUE(write_save(dir_, "v2", 2, bytes_of("payload")));
  std::vector<uint8_t> damaged = testing::file_bytes(dir_ / "v2.sav");
  damaged.back() ^= 0x40;  // payload damage: unread by the listing
  put_file(dir_ / "v2.sav", damaged);
  auto when = std::chrono::time_point_cast<fs::file_time_type::duration>(fs::file_time_type::clock::from_sys(
      std::chrono::sys_seconds(std::chrono::seconds(1767225600)) + std::chrono::milliseconds(900)));
  fs::last_write_time(dir_ / "v2.sav", when);

  auto info = save_info(dir_, "v2");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "v2");
  EXPECT_EQ(info->version, 2u);
  EXPECT_EQ(info->bytes, 7u);
  EXPECT_EQ(info->modified, std::optional<uint64_t>(1767225600));  // fraction dropped
  EXPECT_EQ(names_of(list_saves(dir_)), std::vector<std::string>{"v2"});
  EXPECT_FALSE(read_save(dir_, "v2", 2));  // while reading refuses it
}

TEST_F(SaveListing, BrokenHeadersAreSkippedWithAWarning) {
  fs::create_directories(dir_);
  put_file(dir_ / "short.sav", std::vector<uint8_t>(15, 'Q'));
  put_file(dir_ / "magic.sav", bytes_of("QSAX\x01\0\0\0\0\0\0\0\0\0\0\0"sv));
  fs::create_directories(dir_ / "folder.sav");
  ASSERT_TRUE(write_save(dir_, "good", 1, bytes_of("g")));
  log::ScopedCapture log;
  EXPECT_EQ(names_of(list_saves(dir_)), std::vector<std::string>{"good"});
  std::vector<std::string> lines = log.messages();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"[save] 'folder' unreadable (Is a directory): not listed",
                                             "[save] 'magic' bad magic 0x58415351: not listed",
                                             "[save] 'short' truncated header: not listed"}));
  log::ScopedCapture quiet;
  EXPECT_FALSE(save_info(dir_, "absent"));
  EXPECT_TRUE(quiet.messages().empty());
}

TEST_F(SaveListing, MissingFolderListsNothing) {
  log::ScopedCapture log;
  EXPECT_TRUE(list_saves(dir_).empty());
  put_file(base_ / "plain", bytes_of("x"));
  EXPECT_TRUE(list_saves(base_ / "plain").empty());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(SaveListing, DeleteTellsWhetherASaveWent) {
  ASSERT_TRUE(write_save(dir_, "s", 1, bytes_of("x")));
  put_file(dir_ / "s.sav.tmp", bytes_of("leftover"));
  log::ScopedCapture log;
  auto first = delete_save(dir_, "s");
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  auto second = delete_save(dir_, "s");
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"[save] deleted 's' (" + (dir_ / "s.sav").string() + ")"});
  EXPECT_TRUE(fs::exists(dir_ / "s.sav.tmp"));  // leftovers are not the store's business
}

TEST_F(SaveListing, DeleteOfAFolderInPlaceFails) {
  fs::create_directories(dir_ / "d.sav");
  log::ScopedCapture log;
  auto r = delete_save(dir_, "d");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::is_a_directory);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"[save] delete 'd' failed: Is a directory"});
  EXPECT_TRUE(fs::is_directory(dir_ / "d.sav"));
}

}  // namespace
}  // namespace quarlo::save
