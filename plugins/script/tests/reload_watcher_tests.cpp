// The hot-reload watcher on real files: which files it watches, when it scans, what counts as a change.
// Modification times are set through the file system, so no test waits for the clock to move.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "game_dir.h"
#include "reload_watcher.h"

namespace quarlo::script {
namespace {

namespace fs = std::filesystem;
using testing::GameDir;

// Gives the file a modification time of `second` seconds past a fixed base.
void set_time(const fs::path& p, int second) {
  fs::last_write_time(p, fs::file_time_type(std::chrono::seconds(1'700'000'000 + second)));
}

// A game directory whose watched files all have known times.
struct WatchedDir {
  GameDir dir;
  WatchedDir() {
    write("main.tl", "return {}", 1);
    write("lib/helper.lua", "return 1", 1);
  }
  void write(const std::string& file, const std::string& text, int second) const {
    dir.write(file, text);
    set_time(dir.root() / file, second);
  }
  ReloadWatcher watcher() const { return ReloadWatcher::watching(dir.root(), "main.tl"); }
};

TEST(ReloadWatcher, ChangesThatCountAndChangesThatDoNot) {
  struct Case {
    const char* name;
    std::function<void(const WatchedDir&)> edit;
    std::vector<std::string> changed;  // below the game directory; none: no change seen
  } cases[] = {
      {"the entry's modification time", [](const WatchedDir& d) { set_time(d.dir.root() / "main.tl", 2); }, {"main.tl"}},
      {"a module's size, same time", [](const WatchedDir& d) { d.write("lib/helper.lua", "return 12", 1); }, {"lib/helper.lua"}},
      {"a new Lua file", [](const WatchedDir& d) { d.write("extra.lua", "", 1); }, {"extra.lua"}},
      {"a new declaration file", [](const WatchedDir& d) { d.write("types.d.tl", "", 1); }, {"types.d.tl"}},
      {"a removed file", [](const WatchedDir& d) { fs::remove(d.dir.root() / "lib/helper.lua"); }, {"lib/helper.lua"}},
      {"a file four levels down", [](const WatchedDir& d) { d.write("a/b/c/d/deep.lua", "", 1); }, {"a/b/c/d/deep.lua"}},
      {"a file five levels down", [](const WatchedDir& d) { d.write("a/b/c/d/e/deeper.lua", "", 1); }, {}},
      {"an image", [](const WatchedDir& d) { d.write("hero.png", "png", 1); }, {}},
      {"a name that only ends like Lua", [](const WatchedDir& d) { d.write("notes.LUA", "", 1); }, {}},
      {"a file under assets", [](const WatchedDir& d) { d.write("assets/gen.lua", "", 1); }, {}},
      {"a file under saves", [](const WatchedDir& d) { d.write("saves/slot.tl", "", 1); }, {}},
      {"a file under .git", [](const WatchedDir& d) { d.write(".git/hook.lua", "", 1); }, {}},
      {"a file under node_modules", [](const WatchedDir& d) { d.write("node_modules/x.lua", "", 1); }, {}},
      {"a file under target", [](const WatchedDir& d) { d.write("target/x.tl", "", 1); }, {}},
      {"two files",
       [](const WatchedDir& d) {
         d.write("lib/helper.lua", "return 12", 1);
         d.write("extra.lua", "", 1);
       },
       {"extra.lua", "lib/helper.lua"}},
      {"nothing", [](const WatchedDir&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchedDir d;
    ReloadWatcher w = d.watcher();
    ASSERT_TRUE(w.enabled);
    ASSERT_EQ(w.snapshot.size(), 2u);
    c.edit(d);
    EXPECT_EQ(w.rescan(), !c.changed.empty());
    std::vector<std::string> named;
    for (const fs::path& p : w.changed) named.push_back(p.lexically_relative(d.dir.root()).generic_string());
    if (!c.changed.empty()) EXPECT_EQ(named, c.changed);
    EXPECT_FALSE(w.rescan());  // the new snapshot was kept
  }
}

TEST(ReloadWatcher, ScansEveryQuarterSecondOfFrameTimeDroppingTheRemainder) {
  WatchedDir d;
  ReloadWatcher w = d.watcher();
  set_time(d.dir.root() / "main.tl", 2);  // saved right after the start
  EXPECT_FALSE(w.tick(0.125f));
  EXPECT_TRUE(w.tick(0.125f));  // the first scan, at 0.25 s

  set_time(d.dir.root() / "main.tl", 3);
  EXPECT_TRUE(w.tick(0.3f));    // a long frame scans at once
  EXPECT_EQ(w.clock, 0.0);      // and restarts the clock at 0, not at 0.05
  set_time(d.dir.root() / "main.tl", 4);
  EXPECT_FALSE(w.tick(0.2f));   // 0.05 kept would have made this 0.25
  EXPECT_TRUE(w.tick(0.05f));

  ReloadWatcher off;            // disabled: never scans
  EXPECT_FALSE(off.tick(10.0f));
  EXPECT_TRUE(off.snapshot.empty());
}

TEST(ReloadWatcher, KeepsTheEntryAndTheFirstSixtyThreeOthers) {
  WatchedDir d;
  for (int i = 0; i < 70; ++i) d.write(fmt::format("m{:02}.lua", i), "", 1);
  ReloadWatcher w = d.watcher();
  ASSERT_EQ(w.snapshot.size(), 64u);
  EXPECT_EQ(w.snapshot.front().path, d.dir.root() / "main.tl");
  EXPECT_EQ(w.snapshot[1].path, d.dir.root() / "lib/helper.lua");  // sorted by path
  EXPECT_EQ(w.snapshot.back().path, d.dir.root() / "m61.lua");
  set_time(d.dir.root() / "m62.lua", 5);  // past the cut: not seen
  EXPECT_FALSE(w.rescan());
  set_time(d.dir.root() / "m61.lua", 5);
  EXPECT_TRUE(w.rescan());
}

TEST(ReloadWatcher, MissingEntryOrDirectoryGivesNoScan) {
  WatchedDir d;
  ReloadWatcher w = d.watcher();
  fs::remove(d.dir.root() / "main.tl");
  EXPECT_FALSE(w.scan().has_value());
  EXPECT_FALSE(w.rescan());
  EXPECT_EQ(w.snapshot.size(), 2u);  // the previous snapshot stays
  d.write("main.tl", "return {}", 1);
  EXPECT_FALSE(w.rescan());          // back as it was: no change

  ReloadWatcher gone = ReloadWatcher::watching(d.dir.root() / "absent", "main.tl");
  EXPECT_TRUE(gone.enabled);
  EXPECT_TRUE(gone.snapshot.empty());
  EXPECT_FALSE(gone.scan().has_value());
}

}  // namespace
}  // namespace quarlo::script
