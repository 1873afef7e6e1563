#include "quarlo/player/error_scene.h"

#include <gtest/gtest.h>

#include "lua_chunks.h"
#include "quarlo/log/log.h"
#include "quarlo/player/log_file.h"
#include "test_files.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::lua_string_value;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

TEST(ErrorScene, WrapsAtNinetySixCharacters) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<size_t> want;  // byte length of each piece
  } cases[] = {
      {"empty", "", {0}},
      {"short", "abc", {3}},
      {"exactly 96", std::string(96, 'a'), {96}},
      {"200 on one line", std::string(200, 'a'), {96, 96, 8}},
      {"two-byte characters", [] { std::string s; for (int i = 0; i < 100; ++i) s += "\xc3\xa9"; return s; }(), {192, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> got;
    std::string joined;
    for (const std::string& piece : wrap_line(c.line)) {
      got.push_back(piece.size());
      joined += piece;
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(joined, c.line);
  }
}

TEST(ErrorScene, LuaQuoteReadsBackToTheSameText) {
  EXPECT_EQ(lua_quote("a\tb"), "\"a\\009b\"");
  EXPECT_EQ(lua_quote("say \"hi\"\\\n"), "\"say \\\"hi\\\"\\\\\\n\"");
  for (std::string text : {std::string("quote \" backslash \\ tab \t end"), std::string("\r\x01\x7f" "9 \xc3\xa9 \0 1", 11),
                           std::string("]] --[[ ]==]")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(lua_string_value(lua_quote(text)), text);
  }
}

TEST(ErrorScene, LinesOfTheScene) {
  std::string long_path = "/home/" + std::string(100, 'p') + "/player.log";
  struct Case {
    const char* name;
    std::string message;
    std::optional<fs::path> log;
    std::vector<std::string> want;
  } cases[] = {
      {"one line, with a log",
       "no game here",
       fs::path("/data/Pong/player.log"),
       {"Pong could not start", "", "no game here", "", "The log, to send with a description of what happened:",
        "/data/Pong/player.log", "", "Press Escape to quit."}},
      {"lines, no log",
       "first\r\nsecond\n\nfourth\n",
       std::nullopt,
       {"Pong could not start", "", "first", "second", "", "fourth", "", "No log file could be written.", "",
        "Press Escape to quit."}},
      {"long log path",
       "x",
       fs::path(long_path),
       {"Pong could not start", "", "x", "", "The log, to send with a description of what happened:",
        long_path.substr(0, 96), long_path.substr(96), "", "Press Escape to quit."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_scene_lines("Pong", c.message, c.log), c.want);
  }
}

TEST(ErrorScene, MainLuaAsWritten) {
  EXPECT_EQ(error_scene_main_lua("Pong", "it \"broke\"", std::nullopt),
            "local quarlo = require(\"quarlo\")\n"
            "local LINES = {\n"
            "  \"Pong could not start\",\n"
            "  \"\",\n"
            "  \"it \\\"broke\\\"\",\n"
            "  \"\",\n"
            "  \"No log file could be written.\",\n"
            "  \"\",\n"
            "  \"Press Escape to quit.\"\n"
            "}\n"
            "local Game = {}\n"
            "function Game.update(dt)\n"
            "  if quarlo.input.pressed(\"back\") then quarlo.app.quit() end\n"
            "end\n"
            "function Game.draw()\n"
            "  quarlo.draw.clear(quarlo.color.rgb(0.08, 0.06, 0.1))\n"
            "  local y = 32\n"
            "  for i, line in ipairs(LINES) do\n"
            "    local first = i == 1\n"
            "    quarlo.draw.text(line, 32, y, { size = first and 24 or 16, bold = first })\n"
            "    y = y + (first and 36 or 22)\n"
            "  end\n"
            "end\n"
            "return Game\n");
}

TEST(ErrorScene, WrittenSceneLoadsAsAProject) {
  TempDir dir;
  fs::path folder = dir / "Rock'n (Roll)" / "error-scene";
  auto missing = load_error_scene(folder, "Rock'n (Roll)");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("entry file \"main.lua\" not found"), std::string::npos) << missing.error();

  ASSERT_TRUE(write_error_scene(folder, "Rock'n (Roll)", "boom", std::nullopt));
  auto project = load_error_scene(folder, "Rock'n (Roll)");
  ASSERT_TRUE(project) << project.error();
  EXPECT_EQ(project->name, "Rock'n (Roll): could not start");
  EXPECT_EQ(project->entry, "main.lua");
  EXPECT_EQ(project->root, folder);
  EXPECT_EQ(project->window.width, 960u);
  EXPECT_EQ(project->window.height, 540u);
  EXPECT_TRUE(project->window.resizable);
  EXPECT_TRUE(project->window.vsync);
  EXPECT_EQ(read_file(folder / "main.lua"), error_scene_main_lua("Rock'n (Roll)", "boom", std::nullopt));
}

TEST(ErrorScene, UnwritableFolderEndsWithoutWindow) {
  TempDir dir;
  write_file(dir / "data", "a file, not a folder");
  auto written = write_error_scene(dir / "data" / "error-scene", "Pong", "boom", std::nullopt);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), (dir / "data" / "error-scene").string() + ": Not a directory");

  log::ScopedCapture capture;
  RunContext ctx{"Pong", dir / "data", std::nullopt, std::nullopt};
  EXPECT_EQ(show_error_scene("the game broke", ctx, PlayerConfig{}, false), 1);
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{"[player] the game broke",
                                      "[player] no error window: " + (dir / "data" / "error-scene").string() +
                                          ": Not a directory"}));
}

TEST(ErrorScene, HeadlessOnlyLogs) {
  TempDir dir;
  log::ScopedCapture capture;
  RunContext ctx{"Pong", dir / "Pong", std::nullopt, std::nullopt};
  PlayerConfig headless;
  headless.headless = true;
  EXPECT_EQ(show_error_scene("no game", ctx, headless, true), 1);
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"[player] no game"});
  EXPECT_FALSE(fs::exists(dir / "Pong"));
}

// After a host run the scene runs in a child: this program again with --error-scene, started without a
// shell (the folder's space and semicolon would split a shell command), appending to the run's log.
TEST(ErrorScene, ChildProcessAppendsToTheLog) {
  TempDir dir(" a;b");
  fs::path program = dir / "quarlo";
  fs::copy_file(QUARLO_PLAYER_EXE, program);
  fs::path home = dir / "home";
  ScopedEnv env{{"HOME", home.string()}, {"XDG_DATA_HOME", std::nullopt}, {"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "quarlo-test-none"},
                {"SDL_AUDIODRIVER", "dummy"}, {"QUARLO_LOG", std::nullopt}};
  // The child finds no game beside it, so it names its data folder after its own file, as the run did.
  fs::path data = home / ".local" / "share" / "quarlo";
  write_file(data / "player.log", "the failed run's lines\n");
  RunContext ctx{"quarlo", data, program, data / "player.log"};
  log::ScopedCapture capture;
  EXPECT_EQ(show_error_scene("The game stopped while loading:\nmain.lua:1: boom", ctx, PlayerConfig{}, true), 1);
  EXPECT_NE(read_file(data / "error-scene" / "main.lua").find("\"main.lua:1: boom\""), std::string::npos);
  std::string log = read_file(data / "player.log");
  EXPECT_EQ(log.rfind("the failed run's lines\n", 0), 0u) << log;
  EXPECT_NE(log.find("[host] platform init failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("[player] quarlo-player"), std::string::npos) << log;  // the child logs no version line
  EXPECT_FALSE(fs::exists(data / "player.previous.log"));
}

TEST(ErrorScene, ChildThatCannotStartIsLogged) {
  TempDir dir;
  RunContext ctx{"Pong", dir / "Pong", dir / "no-such-program", std::nullopt};
  log::ScopedCapture capture;
  EXPECT_EQ(show_error_scene("boom", ctx, PlayerConfig{}, true), 1);
  EXPECT_TRUE(capture.contains("[player] no error window: No such file or directory"));
}

}  // namespace
}  // namespace quarlo::player
