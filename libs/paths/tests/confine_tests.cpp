#include "quarlo/paths/confine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "quarlo/testing/temp_dir.h"

namespace quarlo::paths {
namespace {

namespace fs = std::filesystem;

class Confine : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace("confine");
    base_ = folder_->path();
    fs::create_directories(base_ / "game/sub");
    fs::create_directories(base_ / "outside");
    std::ofstream(base_ / "game/sub/a.txt") << "a";
    std::ofstream(base_ / "outside/secret.txt") << "s";
    fs::create_symlink(base_ / "outside", base_ / "game/link_out");
    fs::create_symlink(base_ / "game/sub", base_ / "game/link_in");
  }
  void TearDown() override { folder_.reset(); }
  std::optional<quarlo::testing::TempDir> folder_;
  fs::path base_;
};

TEST_F(Confine, NamesInsideResolveToTheirCanonicalPath) {
  fs::path root = base_ / "game";
  struct Case { const char* name; const char* want; } cases[] = {
      {"sub/a.txt", "sub/a.txt"},
      {"sub/../sub/a.txt", "sub/a.txt"},
      {"link_in/a.txt", "sub/a.txt"},
      {"sub/missing.png", "sub/missing.png"},
      {"./sub//a.txt", "sub/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<fs::path> r = confine(root, c.name);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, fs::canonical(root) / c.want);
  }
}

TEST_F(Confine, EscapesAreRefusedWithTheirReason) {
  fs::path root = base_ / "game";
  std::string dir = root.string();
  struct Case { const char* name; std::string want; } cases[] = {
      {"", "path '' is empty"},
      {"/etc/passwd", "path '/etc/passwd' is absolute; game files are named relative to the game directory"},
      {"../outside/secret.txt", "path '../outside/secret.txt' leads outside the game directory " + dir},
      {"sub/../../outside", "path 'sub/../../outside' leads outside the game directory " + dir},
      {"link_out/secret.txt", "path 'link_out/secret.txt' leads outside the game directory " + dir},
      {"missing/../../x", "path 'missing/../../x' leads outside the game directory " + dir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<fs::path> r = confine(root, c.name);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
  }
}

TEST_F(Confine, UnreadableRootIsNamed) {
  Result<fs::path> r = confine(base_ / "nope", "a.txt");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("the game directory"), std::string::npos);
}

TEST(ConfineInside, ComparesWholeComponents) {
  EXPECT_TRUE(is_inside("/a/game", "/a/game"));
  EXPECT_TRUE(is_inside("/a/game", "/a/game/x/y"));
  EXPECT_FALSE(is_inside("/a/game", "/a/gameover/x"));
  EXPECT_FALSE(is_inside("/a/game", "/a"));
}

}  // namespace
}  // namespace quarlo::paths
