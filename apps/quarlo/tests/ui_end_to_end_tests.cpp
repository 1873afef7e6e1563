// End to end: a two-screen menu game run by the built player in a window on a private X server and
// driven by XTest keys: the first item has the focus at start, Down moves it, Enter pushes the options
// screen and opens a modal there, the first Escape closes only the modal and the second pops back to
// the main screen. The game prints each step; every key waits for the line of the step before it, which
// the game prints a frame after the step: by then a pushed screen's menu has the focus and a closed
// modal no longer holds back the next Escape, however far apart a loaded machine's frames are.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "test_files.h"
#include "xtest_input.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;
using testing::TempDir;

constexpr std::string_view kMain = R"(local quarlo = require("quarlo")
local Game = {}
local nav = { "main" }
local state = { confirm = false }
local shown = "main"
local frames = 0
local said = {}  -- printed at the next frame
local function say(line) said[#said + 1] = line end
local routes = {
  main = function()
    quarlo.ui.menu("main", function()
      if quarlo.ui.menu_item("Play") then say("play") end
      if quarlo.ui.menu_item("Options") then quarlo.ui.push(nav, "options"); say("options") end
    end)
  end,
  options = function()
    quarlo.ui.menu("options", function()
      if quarlo.ui.menu_item("Reset") then state.confirm = true; say("modal") end
    end)
    quarlo.ui.modal(state, "confirm", { title = "Reset?" }, function() quarlo.ui.text("Escape keeps it") end)
  end,
}
function Game.ui()
  frames = frames + 1
  for _, line in ipairs(said) do print(line) end
  said = {}
  quarlo.ui.screens(nav, routes)
  if quarlo.ui.changed() and not state.confirm then say("modal closed") end
  local top = nav[#nav]
  if top ~= shown then
    shown = top
    if top == "main" then print("main"); quarlo.app.quit() end
  end
  if frames == 5 then print("ready") end
end
return Game
)";

// Waits (bounded) until the log holds the game's line `text`. A loaded machine has taken twenty seconds
// to bring the window up and as long to answer one key; the bounds are far past that, and the game ends
// the run itself once the walk is done.
bool wait_for_line(const fs::path& log, const std::string& text) {
  return testing::wait_for_text(log, "[main.lua] " + text + "\n", std::chrono::seconds(180));
}

void tap(platform::testing::XTestInput& input, const char* keysym) {
  input.key(keysym, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  input.key(keysym, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

TEST(UiEndToEnd, AKeyboardWalksTheMenuScreensAndModalOfAWindowedGame) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-ui"};
  std::map<std::string, std::string> env = testing::install_windowed_game(QUARLO_PLAYER_EXE, dir.path(), "Menus", kMain, x.display());
  fs::path log = testing::player_log(dir.path(), "Menus");
  testing::RunResult result;
  std::thread game([&] { result = run_program(dir / "quarlo", {"--max-seconds=600", "--mute"}, env, dir.path(), dir / "out"); });

  platform::testing::XTestInput input(x.display());
  bool steps = input.ok() && wait_for_line(log, "ready");
  if (steps) {
    input.move_to(1000, 740);  // the keyboard follows the pointer into the window, away from the menu
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tap(input, "Return");
    steps = wait_for_line(log, "play");
  }
  if (steps) {
    tap(input, "Down");
    tap(input, "Return");
    steps = wait_for_line(log, "options");
  }
  if (steps) {
    tap(input, "Return");
    steps = wait_for_line(log, "modal");
  }
  if (steps) {
    tap(input, "Escape");
    steps = wait_for_line(log, "modal closed");
  }
  if (steps) {
    tap(input, "Escape");
    steps = wait_for_line(log, "main");
  }
  game.join();
  std::string text = fs::exists(log) ? read_file(log) : "";
  EXPECT_TRUE(steps) << text << result.err;
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::string order;
  for (const char* step : {"ready", "play", "options", "modal", "modal closed", "main"}) {
    std::string line = "[main.lua] " + std::string(step) + "\n";
    size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << step << "\n" << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << step << " twice\n" << text;
    order += std::to_string(at == std::string::npos ? 0 : at) + " ";
  }
  std::vector<size_t> positions;
  for (const char* step : {"play", "options", "modal", "modal closed", "main"}) {
    positions.push_back(text.find("[main.lua] " + std::string(step) + "\n"));
  }
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << order << "\n" << text;
}

}  // namespace
}  // namespace quarlo::player
