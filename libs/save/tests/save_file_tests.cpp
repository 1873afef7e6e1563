#include "quarlo/save/save_store.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quarlo/log/log.h"
#include "quarlo/save/save_listing.h"
#include "save_test_folder.h"

namespace quarlo::save {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using testing::bytes_of;
using testing::file_bytes;
using testing::folder_names;
using testing::put_file;
using SaveFile = testing::SaveFolder;

// A well-formed save file of the given version and payload, built by hand.
std::vector<uint8_t> save_bytes(uint32_t version, std::string_view payload) {
  std::vector<uint8_t> out = bytes_of("QSAV");
  auto word = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  word(version);
  word(static_cast<uint32_t>(payload.size()));
  word(save_crc32(bytes_of(payload)));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(SaveCrc, IsTheIeeeCrc32) {
  EXPECT_EQ(save_crc32(bytes_of("123456789")), 0xCBF43926u);
  EXPECT_EQ(save_crc32({}), 0u);
}

TEST_F(SaveFile, WritesTheHeaderThenThePayload) {
  log::ScopedCapture log;
  ASSERT_TRUE(write_save(dir_, "slot1", 7, bytes_of(R"({"a":1})")));
  EXPECT_EQ(file_bytes(dir_ / "slot1.sav"),
            bytes_of("QSAV"
                     "\x07\0\0\0"
                     "\x07\0\0\0"
                     "\xaf\xac\x1b\x56"
                     R"({"a":1})"sv));
  EXPECT_TRUE(log.contains("[save] wrote 'slot1' v7 (7 bytes) -> " + (dir_ / "slot1.sav").string()));
}

TEST_F(SaveFile, RoundTripAndRewriteLeaveOneFile) {
  ASSERT_TRUE(write_save(dir_, "s", 3, bytes_of("first")));
  ASSERT_TRUE(write_save(dir_, "s", 3, bytes_of("second payload")));
  log::ScopedCapture log;
  auto got = read_save(dir_, "s", 3);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, bytes_of("second payload"));
  EXPECT_TRUE(log.contains("[save] read 's' v3 (14 bytes)"));
  EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"s.sav"}));
}

TEST_F(SaveFile, HeaderAloneIsAnEmptyPayload) {
  fs::create_directories(dir_);
  put_file(dir_ / "e.sav", bytes_of("QSAV\x01\0\0\0\0\0\0\0\0\0\0\0"sv));
  auto got = read_save(dir_, "e", 1);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

// Each damaged file reads as defaults with its own line, and is left exactly as it was.
TEST_F(SaveFile, DamagedFilesReadAsDefaultsAndStayUntouched) {
  std::vector<uint8_t> good = save_bytes(2, "payload");
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  std::vector<uint8_t> extra = good;
  extra.push_back('!');
  std::vector<uint8_t> short_payload(good.begin(), good.end() - 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string line;
  } cases[] = {
      {"truncated_header", std::vector<uint8_t>(good.begin(), good.begin() + 15),
       "[save] 'truncated_header' truncated (15 bytes) -> defaults"},
      {"empty_file", {}, "[save] 'empty_file' truncated (0 bytes) -> defaults"},
      {"bad_magic", with(0, 'X'), "[save] 'bad_magic' bad magic 0x56415358 -> defaults"},
      {"zero_magic", std::vector<uint8_t>(16, 0), "[save] 'zero_magic' bad magic 0x00000000 -> defaults"},
      {"wrong_version", with(4, 1), "[save] 'wrong_version' version 1, expected 2 -> defaults"},
      {"extra_byte", extra, "[save] 'extra_byte' size field 7 != payload 8 -> defaults"},
      {"short_payload", short_payload, "[save] 'short_payload' size field 7 != payload 6 -> defaults"},
      {"wrong_length", with(8, 9), "[save] 'wrong_length' size field 9 != payload 7 -> defaults"},
      {"flipped_bit", with(16, good[16] ^ 0x01), "[save] 'flipped_bit' CRC mismatch -> defaults"},
      {"wrong_crc", with(12, good[12] ^ 0x80), "[save] 'wrong_crc' CRC mismatch -> defaults"},
  };
  fs::create_directories(dir_);
  for (const Case& c : cases) put_file(dir_ / (std::string(c.name) + ".sav"), c.bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture log;
    EXPECT_FALSE(read_save(dir_, c.name, 2));
    EXPECT_EQ(log.messages(), std::vector<std::string>{c.line});
    EXPECT_EQ(file_bytes(dir_ / (std::string(c.name) + ".sav")), c.bytes);
  }
  EXPECT_EQ(folder_names(dir_).size(), std::size(cases));
}

TEST_F(SaveFile, MissingSaveOrFolderInItsPlaceReadsAsDefaults) {
  {
    log::ScopedCapture log;
    EXPECT_FALSE(read_save(dir_, "none", 1));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[save] 'none' not present (No such file or directory) -> defaults"});
    EXPECT_FALSE(fs::exists(dir_));  // reading creates nothing
  }
  fs::create_directories(dir_ / "dir.sav");
  log::ScopedCapture log;
  EXPECT_FALSE(read_save(dir_, "dir", 1));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"[save] 'dir' not present (Is a directory) -> defaults"});
  EXPECT_TRUE(fs::is_directory(dir_ / "dir.sav"));
}

// What a failed write logged, with the temporary's name (its process id and count) cut to a shape.
std::vector<std::string> shaped(std::vector<std::string> lines) {
  static const std::regex temp(R"(\.sav\.[0-9]+\.[0-9]+\.tmp)");
  for (std::string& line : lines) line = std::regex_replace(line, temp, ".sav.<n>.tmp");
  return lines;
}

TEST_F(SaveFile, FailedWritesKeepTheOldSaveAndLeaveNoTemporary) {
  // No parent folder: the temporary file cannot be made.
  {
    fs::path deep = base_ / "missing" / "saves";
    log::ScopedCapture log;
    auto w = write_save(deep, "s", 1, bytes_of("x"));
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(shaped(log.messages()), std::vector<std::string>{"[save] write 's' failed: No such file or directory (path " +
                                                               (deep / "s.sav.<n>.tmp").string() + ")"});
    EXPECT_FALSE(fs::exists(base_ / "missing"));
  }
  // A folder where the save should be: the rename fails, the folder stays, the temporary goes.
  fs::create_directories(dir_ / "d.sav" / "inner");
  log::ScopedCapture log;
  auto w = write_save(dir_, "d", 1, bytes_of("x"));
  ASSERT_FALSE(w);
  EXPECT_EQ(shaped(log.messages()), std::vector<std::string>{"[save] replace '" + (dir_ / "d.sav.<n>.tmp").string() +
                                                             "' -> '" + (dir_ / "d.sav").string() + "' failed"});
  EXPECT_TRUE(fs::is_directory(dir_ / "d.sav" / "inner"));
  EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"d.sav"}));
}

// A file-size limit (as `ulimit -f` sets, with SIGXFSZ ignored as the player ignores it) fails the write
// part way: the old save reads back and no temporary is left to hold the disk. Run in a child process,
// whose limit is its own.
TEST_F(SaveFile, AWriteCutShortByAFileSizeLimitLeavesNoTemporary) {
  ASSERT_TRUE(write_save(dir_, "s", 1, bytes_of("old")));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<uint8_t> big(64 * 1024, 'b');
    auto w = write_save(dir_, "s", 1, big);
    ::_exit(!w && w.error() == std::errc::file_too_large ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write failed with EFBIG";
  EXPECT_EQ(*read_save(dir_, "s", 1), bytes_of("old"));
  EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"s.sav"}));
}

// Two processes write one save over and over while this one reads it: every write succeeds (each
// stages under a name of its own) and every read finds a whole save of one writer or the other.
TEST_F(SaveFile, TwoProcessesWritingOneSaveNeverFailAndItAlwaysReadsWhole) {
  constexpr int kWrites = 500;
  const std::vector<uint8_t> first(3000, '1'), second(5000, '2');
  ASSERT_TRUE(write_save(dir_, "shared", 1, first));
  pid_t writers[2];
  for (int i = 0; i < 2; ++i) {
    writers[i] = ::fork();
    ASSERT_GE(writers[i], 0);
    if (writers[i] == 0) {
      int failed = 0;
      for (int n = 0; n < kWrites; ++n) failed += write_save(dir_, "shared", 1, i == 0 ? first : second) ? 0 : 1;
      ::_exit(failed == 0 ? 0 : 1);
    }
  }
  int reads = 0, torn = 0, done = 0;
  bool exited[2] = {false, false};
  while (done < 2) {
    for (int i = 0; i < 2; ++i) {
      int status = 0;
      if (exited[i] || ::waitpid(writers[i], &status, WNOHANG) != writers[i]) continue;
      exited[i] = true;
      ++done;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << i << " saw a write fail";
    }
    log::ScopedCapture quiet;
    std::optional<std::vector<uint8_t>> got = read_save(dir_, "shared", 1);
    ++reads;
    if (!got || (*got != first && *got != second)) ++torn;
  }
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"shared.sav"}));
}

TEST_F(SaveFile, TemporaryNamesAlreadyTakenAreNeverWrittenThrough) {
  fs::create_directories(dir_);
  ASSERT_TRUE(write_save(dir_, "s", 1, bytes_of("old")));
  // A leftover of a crashed write under another temporary name stays as it is.
  put_file(dir_ / "s.sav.tmp", std::vector<uint8_t>(100, 'z'));
  // The name of this process's next temporary, from a write that fails at its rename.
  fs::create_directories(dir_ / "d.sav" / "inner");
  std::smatch m;
  {
    log::ScopedCapture log;
    ASSERT_FALSE(write_save(dir_, "d", 1, bytes_of("x")));
    static const std::regex temp(R"(\.sav\.([0-9]+)\.([0-9]+)\.tmp)");
    std::string line = log.messages().at(0);
    ASSERT_TRUE(std::regex_search(line, m, temp)) << line;
    fs::remove_all(dir_ / "d.sav");
    // Links planted at the next names: each is passed over and what it points at is never truncated.
    fs::path outside = base_ / "precious.txt";
    put_file(outside, bytes_of("keep me"));
    for (int i = 1; i <= 8; ++i)
      fs::create_symlink(outside, dir_ / ("s.sav." + m[1].str() + "." + std::to_string(std::stoull(m[2].str()) + i) + ".tmp"));
    ASSERT_TRUE(write_save(dir_, "s", 1, bytes_of("new")));
    EXPECT_EQ(file_bytes(outside), bytes_of("keep me"));
  }
  EXPECT_EQ(*read_save(dir_, "s", 1), bytes_of("new"));
  EXPECT_EQ(file_bytes(dir_ / "s.sav.tmp"), std::vector<uint8_t>(100, 'z'));
  EXPECT_EQ(list_saves(dir_).size(), 1u) << "temporaries are never listed";
}

// 4 GiB of untouched, unbacked address space: the refusal must come before a single byte is read.
TEST_F(SaveFile, PayloadPastTheLengthFieldIsRefused) {
  const size_t size = size_t{1} << 32;
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_TRUE(write_save(dir_, "big", 1, bytes_of("old")));
  log::ScopedCapture log;
  auto w = write_save(dir_, "big", 1, std::span(static_cast<const uint8_t*>(map), size));
  ::munmap(map, size);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), std::errc::file_too_large);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"[save] write 'big' refused: a payload of 4294967296 bytes does "
                                                     "not fit the 32-bit length field"});
  EXPECT_EQ(*read_save(dir_, "big", 1), bytes_of("old"));
  EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"big.sav"}));
}

TEST_F(SaveFile, SaveRootChoosesTheFolderOfTheInDirTwins) {
  reset_save_root();
  EXPECT_EQ(save_dir(), fs::read_symlink("/proc/self/exe").parent_path() / "save");
  set_save_root(dir_);
  EXPECT_EQ(save_dir(), dir_);
  ASSERT_TRUE(write_save_in_dir("slot", 4, bytes_of("p")));
  EXPECT_EQ(*read_save(dir_, "slot", 4), bytes_of("p"));
  EXPECT_EQ(*read_save_in_dir("slot", 4), bytes_of("p"));
  set_save_root(base_ / "other");
  EXPECT_FALSE(read_save_in_dir("slot", 4));
  reset_save_root();
}

}  // namespace
}  // namespace quarlo::save
