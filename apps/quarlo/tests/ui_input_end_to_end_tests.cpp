// End to end: the built player runs a UI game in a window on a private X server and is typed at through
// XTest. Tab focuses a text box, whose focus makes the UI ask the platform for typed text (the game has
// no Game.text), max_len cuts the letters and Enter submits; Tab and Space flip a toggle; three Right
// presses move a slider three steps, and the game quits.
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
local s = { name = "", on = false, volume = 50 }
local submitted, last = 0, nil
function Game.ui()
  quarlo.ui.column({ gap = 1 }, function()
    if quarlo.ui.input(s, "name", { max_len = 3 }) then submitted = submitted + 1 end
    quarlo.ui.toggle(s, "on")
    quarlo.ui.slider(s, "volume", { min = 0, max = 100, step = 10 })
  end)
end
function Game.update()
  local line = string.format("state %s %s %d %d", s.name, tostring(s.on), s.volume, submitted)
  if line ~= last then print(line) last = line end
  if s.volume == 80 then quarlo.app.quit() end
end
return Game
)";

bool wait_for(const fs::path& file, std::string_view text, std::chrono::seconds limit) {
  return testing::wait_for_text(file, text, limit);
}

TEST(UiInputEndToEnd, KeysTypeIntoATextBoxFlipAToggleAndStepASlider) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-ui-input"};
  std::map<std::string, std::string> env = testing::install_windowed_game(QUARLO_PLAYER_EXE, dir.path(), "Form", kMain, x.display());
  fs::path log_file = testing::player_log(dir.path(), "Form");
  testing::RunResult result;
  std::thread player([&] { result = run_program(dir / "quarlo", {"--max-seconds=40"}, env, dir.path(), dir / "out"); });

  bool up = wait_for(log_file, "state  false 50 0", std::chrono::seconds(30));
  platform::testing::XTestInput input(x.display());
  if (up && input.ok()) {
    input.move_to(512, 384);  // the window (centred) takes the keys while the pointer is over it
    auto tap = [&](const char* keysym) {
      input.key(keysym, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      input.key(keysym, false);
      std::this_thread::sleep_for(std::chrono::milliseconds(140));
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tap("Tab");
    up = wait_for(log_file, "[platform] text input started", std::chrono::seconds(10));  // the UI's wish
    for (const char* letter : {"a", "b", "c", "d"}) tap(letter);
    up = wait_for(log_file, "state abc false 50 0", std::chrono::seconds(10));
    tap("Return");
    tap("Tab");
    tap("space");
    tap("Tab");
    for (int i = 0; i < 3; ++i) tap("Right");
  }
  player.join();
  ASSERT_TRUE(input.ok());
  std::string log = read_file(log_file);
  ASSERT_TRUE(up) << log;
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(log.find("state abc false 50 1"), std::string::npos) << log;  // Enter submitted the cut text
  EXPECT_NE(log.find("state abc true 50 1"), std::string::npos) << log;
  EXPECT_NE(log.find("state abc true 60 1"), std::string::npos) << log;
  EXPECT_NE(log.find("state abc true 80 1"), std::string::npos) << log;
  EXPECT_EQ(log.find("state abcd"), std::string::npos) << log;
  EXPECT_EQ(log.find(" 90 "), std::string::npos) << log;
}

}  // namespace
}  // namespace quarlo::player
