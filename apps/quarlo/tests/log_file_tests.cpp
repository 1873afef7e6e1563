#include "quarlo/player/log_file.h"

#include <gtest/gtest.h>

#include <string>

#include "test_files.h"

namespace quarlo::player {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// `n` times U+20000, a CJK ideograph of four bytes in UTF-8.
std::string four_byte_letters(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "\xf0\xa0\x80\x80";
  return out;
}

TEST(GameFolderName, SafeOnEveryFileSystem) {
  std::string seventy(70, 'a');
  std::string sixty_three(63, 'b');
  struct Case {
    std::string name, want;
  } cases[] = {
      {"My Game: Deluxe!", "My Game Deluxe"},
      {"  ...hidden..  ", "hidden"},
      {". . .", "Game"},
      {"", "Game"},
      {"\xe2\x98\x85\xe2\x98\x85\xe2\x98\x85", "Game"},
      {"con", "con_"},
      {"Con.txt", "Con.txt_"},
      {"LPT9.save", "LPT9.save_"},
      {"CONSOLE", "CONSOLE"},
      {"COM10", "COM10"},
      {"Caf\xc3\xa9 Noir", "Caf\xc3\xa9 Noir"},
      {"\xd0\x98\xd0\xb3\xd1\x80\xd0\xb0 \xe6\xb8\xb8\xe6\x88\x8f \xd9\xa3", "\xd0\x98\xd0\xb3\xd1\x80\xd0\xb0 \xe6\xb8\xb8\xe6\x88\x8f \xd9\xa3"},
      {"Rock'n (Roll) + Tom & Jerry_2-3", "Rock'n (Roll) + Tom & Jerry_2-3"},
      {"a/b\\c\td\ne", "a b c d e"},
      {"../../etc", "etc"},
      {seventy, std::string(64, 'a')},
      {sixty_three + " .", sixty_three},
      {std::string(63, 'x') + "  \xc3\xa9\xc3\xa9", std::string(63, 'x')},  // cut at 64 characters, then trimmed
      {"bad\xff" "byte", "bad byte"},
      {std::string("nul\0byte", 8), "nul byte"},
      // Marks the Alphabetic property counts as part of a word stay with their letters.
      {"\xe0\xa4\x95\xe0\xa4\xbf\xe0\xa4\xb2\xe0\xa4\xbe", "\xe0\xa4\x95\xe0\xa4\xbf\xe0\xa4\xb2\xe0\xa4\xbe"},  // Devanagari vowel signs
      {"\xe0\xb8\xa0\xe0\xb8\xb2\xe0\xb8\xa9\xe0\xb8\xb2\xe0\xb9\x84\xe0\xb8\x97\xe0\xb8\xa2",
       "\xe0\xb8\xa0\xe0\xb8\xb2\xe0\xb8\xa9\xe0\xb8\xb2\xe0\xb9\x84\xe0\xb8\x97\xe0\xb8\xa2"},
      {"\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94\xe0\xb8\xb5",
       "\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94\xe0\xb8\xb5"},  // Thai marks above
      {"na\xc3\xafve", "na\xc3\xafve"},
      {"nai\xcc\x88ve", "na\xc3\xafve"},  // decomposed: the same folder as the precomposed name
      {"\xe2\x85\xab", "\xe2\x85\xab"},  // a letter number
      {"Space \xf0\x9f\x9a\x80 Race", "Space Race"},
      {"\xf0\x9f\x9a\x80", "Game"},
      // At most 255 bytes, cut between characters: 64 four-byte letters keep 63.
      {four_byte_letters(64), four_byte_letters(63)},
      {four_byte_letters(70), four_byte_letters(63)},
      {four_byte_letters(63) + "\xe0\xb8\x81", four_byte_letters(63) + "\xe0\xb8\x81"},  // exactly 255 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(game_folder_name(c.name), c.want);
  }
}

TEST(UserDataDir, FollowsEachSystemsRule) {
  struct Case {
    const char* os;
    std::optional<std::string> home, xdg, appdata;
    std::optional<std::string> want;
  } cases[] = {
      {"linux", "/home/ann", std::nullopt, std::nullopt, "/home/ann/.local/share/Pong"},
      {"linux", "/home/ann", "/data", std::nullopt, "/data/Pong"},
      {"linux", "/home/ann", "data/share", std::nullopt, "/home/ann/.local/share/Pong"},
      {"linux", "/home/ann", "", std::nullopt, "/home/ann/.local/share/Pong"},
      {"linux", std::nullopt, "/data", std::nullopt, "/data/Pong"},
      {"linux", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"linux", "", "rel", std::nullopt, std::nullopt},
      {"freebsd", "/home/ann", std::nullopt, std::nullopt, "/home/ann/.local/share/Pong"},
      {"macos", "/Users/ann", "/data", std::nullopt, "/Users/ann/Library/Application Support/Pong"},
      {"macos", std::nullopt, "/data", std::nullopt, std::nullopt},
      {"windows", "/home/ann", std::nullopt, "C:/Users/ann/AppData/Roaming", "C:/Users/ann/AppData/Roaming/Pong"},
      {"windows", "/home/ann", std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.os) + " " + c.home.value_or("-") + " " + c.xdg.value_or("-"));
    ScopedEnv env{{"HOME", c.home}, {"XDG_DATA_HOME", c.xdg}, {"APPDATA", c.appdata}};
    auto got = user_data_dir(c.os, "Pong");
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.want);
  }
}

TEST(LogFile, KeepsOnePreviousLogAndAppendsForTheErrorScene) {
  TempDir dir;
  std::filesystem::path log = dir / "data" / "Pong" / "player.log";  // folders made on the way
  for (std::string_view run : {"first\n", "second\n"}) {
    auto f = open_log_file(log, false);
    ASSERT_TRUE(f) << f.error();
    std::fputs(std::string(run).c_str(), *f);
    std::fclose(*f);
  }
  EXPECT_EQ(read_file(log), "second\n");
  EXPECT_EQ(read_file(log.parent_path() / "player.previous.log"), "first\n");

  auto appended = open_log_file(log, true);
  ASSERT_TRUE(appended);
  std::fputs("scene\n", *appended);
  std::fclose(*appended);
  EXPECT_EQ(read_file(log), "second\nscene\n");
  EXPECT_EQ(read_file(log.parent_path() / "player.previous.log"), "first\n");
}

TEST(LogFile, FailuresNameTheFolderOrFile) {
  TempDir dir;
  write_file(dir / "blocker", "a file where a folder should be");
  auto under_file = open_log_file(dir / "blocker" / "Pong" / "player.log", false);
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), (dir / "blocker" / "Pong").string() + ": Not a directory");

  std::filesystem::create_directories(dir / "log-is-a-folder" / "player.log");
  auto folder = open_log_file(dir / "log-is-a-folder" / "player.log", true);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), (dir / "log-is-a-folder" / "player.log").string() + ": Is a directory");
}

}  // namespace
}  // namespace quarlo::player
