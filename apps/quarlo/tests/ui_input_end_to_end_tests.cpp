// End to end: the built player runs a UI game in a window on a private X server and is typed at through
// XTest. Tab focuses a text box, whose focus makes the UI ask the platform for typed text (the game has
// no Game.text), max_len cuts the letters and Enter submits; Tab and Space flip a toggle; three Right
// presses move a slider three steps, and the game quits. The UI reads a frame's keys together (a second
// press of a key in the same frame is the same press), so each key after the letters waits for the
// state line of the one before it, however slow a loaded machine's frames are.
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
local submitted, last, ui_frames = 0, nil, 0
function Game.ui()
  ui_frames = ui_frames + 1
  quarlo.ui.column({ gap = 1 }, function()
    if quarlo.ui.input(s, "name", { max_len = 3 }) then submitted = submitted + 1 end
    quarlo.ui.toggle(s, "on")
    quarlo.ui.slider(s, "volume", { min = 0, max = 100, step = 10 })
  end)
end
function Game.update()
  if ui_frames < 5 then return end  -- the first line once the UI has laid its widgets out a few times
  local line = string.format("state %s %s %d %d", s.name, tostring(s.on), s.volume, submitted)
  if line ~= last then print(line) last = line end
  if s.volume == 80 then quarlo.app.quit() end
end
return Game
)";

// A loaded machine has taken twenty seconds to bring the window up and as long to answer one key; the
// bound is far past that.
bool wait_for(const fs::path& file, std::string_view text) {
  return testing::wait_for_text(file, text, std::chrono::seconds(180));
}

TEST(UiInputEndToEnd, KeysTypeIntoATextBoxFlipAToggleAndStepASlider) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-ui-input"};
  std::map<std::string, std::string> env = testing::install_windowed_game(QUARLO_PLAYER_EXE, dir.path(), "Form", kMain, x.display());
  fs::path log_file = testing::player_log(dir.path(), "Form");
  testing::RunResult result;
  // The game quits itself after the last key; the limit only stops a run whose keys went astray.
  std::thread player([&] { result = run_program(dir / "quarlo", {"--max-seconds=600"}, env, dir.path(), dir / "out"); });

  std::string step = "the first frame";
  bool up = wait_for(log_file, "state  false 50 0");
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
    // Each key, or run of keys, and the line that shows it took effect.
    const std::vector<std::pair<std::vector<const char*>, std::string>> steps = {
        {{"Tab"}, "[platform] text input started"},  // the UI's wish
        {{"a", "b", "c", "d"}, "state abc false 50 0"},
        {{"Return"}, "state abc false 50 1"},
        {{"Tab", "space"}, "state abc true 50 1"},
        {{"Tab", "Right"}, "state abc true 60 1"},
        {{"Right"}, "state abc true 70 1"},
        {{"Right"}, "state abc true 80 1"},
    };
    for (const auto& [keys, line] : steps) {
      if (!up) break;
      for (const char* key : keys) tap(key);
      step = line;
      up = wait_for(log_file, line);
    }
  }
  player.join();
  ASSERT_TRUE(input.ok());
  std::string log = read_file(log_file);
  ASSERT_TRUE(up) << "no \"" << step << "\" in\n" << log;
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
